// Two installer processes installing every format into the same folders at the same moment:
// both end, and what stands on disk afterwards is each whole bundle and nothing else.

#include "installer/BundleStatus.h"
#include "installer/InstallRun.h"

#include "HardeningSupport.h"

#include <gtest/gtest.h>

namespace
{
// The tree an archive unpacks to.
Tree treeOfArchive (const Archive& archive)
{
    Tree tree;
    juce::ZipFile zip (new juce::MemoryInputStream (archive.data, archive.size, false), true);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        auto name = zip.getEntry (i)->filename;

        if (name.endsWithChar ('/'))
        {
            tree[name.dropLastCharacters (1).toStdString()] = "dir";
            continue;
        }

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        juce::MemoryOutputStream content;
        content << *in;
        tree[name.toStdString()] =
            "file " + std::string (static_cast<const char*> (content.getData()), content.getDataSize());
    }

    return tree;
}

void placeOldBundles (const juce::File& home)
{
    writeText (home.getChildFile (".vst3/Veltrin 2.vst3/Contents/Resources/moduleinfo.json"),
               "{ \"Version\": \"2.1.9\" }");
    writeText (home.getChildFile (".vst3/Veltrin 2.vst3/Contents/old-preset.txt"), "old");
    writeText (home.getChildFile (".clap/Veltrin 2.clap"), "old clap");
    writeText (home.getChildFile (".lv2/Veltrin 2.lv2/old.ttl"), "old");
}
} // namespace

TEST (ConcurrentInstall, TwoProcessesLeaveWholeBundles)
{
    const char* const folderNames[] = {".vst3", ".clap", ".lv2"};
    auto archives = embeddedArchives();
    int failuresReported = 0;

    for (int round = 0; round < 30; ++round)
    {
        ScratchHome home;

        if (round % 2 == 1)
            placeOldBundles (home.folder);

        auto go = home / "go";
        juce::ChildProcess first, second;
        juce::StringArray command{KV_RACING_INSTALLER_PATH, home.folder.getFullPathName(),
                                  go.getFullPathName()};
        ASSERT_TRUE (first.start (command));
        ASSERT_TRUE (second.start (command));
        juce::Thread::sleep (50);
        go.create();

        for (auto* process : {&first, &second})
        {
            ASSERT_TRUE (process->waitForProcessToFinish (60000)) << "round " << round;
            auto output = process->readAllProcessOutput();
            EXPECT_EQ (process->getExitCode(), 0u) << output;
            failuresReported += output.trim() == "failed:" ? 0 : 1;
        }

        for (size_t format = 0; format < 3; ++format)
            EXPECT_EQ (snapshot (home / folderNames[format]), treeOfArchive (archives[format]))
                << "round " << round << ", " << folderNames[format];
    }

    // Either may lose a race and say so; neither may leave anything broken behind.
    std::cout << "installs that reported a failed format: " << failuresReported << " of 60" << std::endl;
}
