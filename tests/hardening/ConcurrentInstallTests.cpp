// Two installer processes installing every format into the same folders at the same moment, over
// nothing or over an older bundle: both end, both succeed, and what stands on disk afterwards is
// each whole bundle and nothing else.

#include "installer/BundleStatus.h"
#include "installer/InstallRun.h"

#include "HardeningSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace
{
// Files by their size and checksum, to keep a failure's message short.
Tree digest (const Tree& tree)
{
    Tree digested;

    for (const auto& [path, what] : tree)
        digested[path] = what == "dir"
                             ? what
                             : std::to_string (what.size() - 5) + " bytes, checksum " +
                                   std::to_string (crc32 (0, reinterpret_cast<const Bytef*> (what.data()),
                                                          (uInt)what.size()));

    return digested;
}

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

// An older version of every bundle: the files of the new one under the same names, some of them
// missing, and many more besides, so that deleting it takes long enough for the other installer to
// finish in the meantime.
void placeOldBundles (const juce::File& home, const std::array<Archive, 3>& archives)
{
    const char* const folderNames[] = {".vst3", ".clap", ".lv2"};

    for (size_t format = 0; format < 3; ++format)
    {
        auto folder = home.getChildFile (folderNames[format]);
        auto skipped = 0;

        for (const auto& [path, what] : treeOfArchive (archives[format]))
        {
            if (what == "dir")
                folder.getChildFile (path).createDirectory();
            else if (++skipped % 2 == 0)
                writeText (folder.getChildFile (path), "old");
        }

        auto bundle = getBundleFile (folder, "Veltrin 2", (int)format);

        if (bundle.isDirectory())
            for (int i = 0; i < 300; ++i)
                writeText (bundle.getChildFile ("old-presets/preset-" + juce::String (i) + ".txt"), "old");
    }
}
} // namespace

TEST (ConcurrentInstall, TwoProcessesLeaveWholeBundles)
{
    const char* const folderNames[] = {".vst3", ".clap", ".lv2"};
    auto archives = embeddedArchives();

    for (int round = 0; round < 30; ++round)
    {
        ScopedHome home;

        if (round % 2 == 1)
            placeOldBundles (home.folder, archives);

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
            EXPECT_EQ (output.trim().toStdString(), "failed:") << "round " << round;
        }

        for (size_t format = 0; format < 3; ++format)
            EXPECT_EQ (digest (snapshot (home / folderNames[format])),
                       digest (treeOfArchive (archives[format])))
                << "round " << round << ", " << folderNames[format];
    }
}

// An installer killed at any moment of an update leaves each bundle path holding the old bundle or the
// new one, whole; the next run then installs the new ones and leaves no staging folder behind.
TEST (ConcurrentInstall, KilledRunLeavesWholeBundlesAndTheNextRunCleansUp)
{
    const char* const folderNames[] = {".vst3", ".clap", ".lv2"};
    auto archives = embeddedArchives();
    juce::Random random (20261212);

    for (int round = 0; round < 20; ++round)
    {
        ScopedHome home;
        placeOldBundles (home.folder, archives);
        std::array<Tree, 3> old;
        for (size_t format = 0; format < 3; ++format)
            old[format] = digest (snapshot (home / folderNames[format]));

        auto go = home / "go";
        juce::ChildProcess installer;
        ASSERT_TRUE (installer.start (juce::StringArray{
            KV_RACING_INSTALLER_PATH, home.folder.getFullPathName(), go.getFullPathName()}));
        go.create();
        juce::Thread::sleep (random.nextInt (60));
        installer.kill();
        installer.waitForProcessToFinish (60000);

        for (size_t format = 0; format < 3; ++format)
        {
            Tree left;
            for (const auto& [path, what] : digest (snapshot (home / folderNames[format])))
                if (path.rfind (".kv-staging-", 0) != 0)
                    left[path] = what;

            EXPECT_TRUE (left == old[format] || left == digest (treeOfArchive (archives[format])))
                << "round " << round << ", " << folderNames[format];
        }

        std::array<juce::File, 3> folders{home / ".vst3", home / ".clap", home / ".lv2"};
        std::array<bool, 3> selected{true, true, true};
        EXPECT_FALSE (runInstall ("Veltrin 2", folders, selected, false, archives).failed());

        for (size_t format = 0; format < 3; ++format)
            EXPECT_EQ (digest (snapshot (folders[format])), digest (treeOfArchive (archives[format])))
                << "round " << round << ", " << folderNames[format];
    }
}

namespace
{
// The staging folder of a run, once it holds something unpacked; empty while there is none.
juce::File stagingFolderIn (const juce::File& folder)
{
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, ".kv-staging-*", juce::File::findDirectories))
        if (!entry.getFile().getFileName().endsWith (".new") &&
            entry.getFile().getChildFile ("unpacked").isDirectory())
            return entry.getFile();

    return {};
}

// An installer process, started at once, whose output can be read once it has ended.
struct InstallerProcess
{
    pid_t pid = 0;
    int output = -1;

    InstallerProcess (const juce::File& home, const juce::File& go)
    {
        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return;

        auto homePath = home.getFullPathName().toStdString(), goPath = go.getFullPathName().toStdString();
        pid = ::fork();

        if (pid == 0)
        {
            ::dup2 (fds[1], 1);
            ::execl (KV_RACING_INSTALLER_PATH, KV_RACING_INSTALLER_PATH, homePath.c_str(), goPath.c_str(),
                     nullptr);
            ::_exit (127);
        }

        ::close (fds[1]);
        output = fds[0];
    }

    ~InstallerProcess()
    {
        if (output >= 0)
            ::close (output);
    }

    std::string readOutput() const
    {
        std::string text;
        char bytes[256];
        for (ssize_t got; (got = ::read (output, bytes, sizeof (bytes))) > 0;)
            text.append (bytes, (size_t)got);
        return text;
    }
};

// Stops the process while its staging folder in the VST3 folder holds something unpacked and its new
// bundle is not yet in place; false when the run got past that point before it could be stopped.
bool stopAtWork (const InstallerProcess& installer, const juce::File& home, juce::File& staging)
{
    auto bundle = home.getChildFile (".vst3/Veltrin 2.vst3");

    for (int status = 0; ::waitpid (installer.pid, &status, WNOHANG) == 0;)
    {
        staging = stagingFolderIn (home.getChildFile (".vst3"));

        if (staging == juce::File() || ::kill (installer.pid, SIGSTOP) != 0)
            continue;

        ::waitpid (installer.pid, &status, WUNTRACED);

        if (staging.isDirectory() && !bundle.exists())
            return true;

        ::kill (installer.pid, SIGCONT);
    }

    return false;
}
} // namespace

// An installer at work in a folder keeps its staging folder, and all it holds, while another run in the
// same folder clears up after ended ones; once it goes on, it completes its install.
TEST (ConcurrentInstall, LiveRunsStagingFolderIsLeftAloneByAnotherRun)
{
    const char* const folderNames[] = {".vst3", ".clap", ".lv2"};
    auto archives = embeddedArchives();

    for (auto uninstallMode : {false, true})
    {
        for (int attempt = 0;; ++attempt)
        {
            ASSERT_LT (attempt, 100) << "the installer never stood still with its staging folder in place";
            ScopedHome home;
            auto go = home / "go";
            go.create();
            InstallerProcess first (home.folder, go);
            ASSERT_GT (first.pid, 0);
            juce::File staging;

            if (!stopAtWork (first, home.folder, staging))
                continue;

            auto before = snapshot (staging);
            std::array<juce::File, 3> folders{home / ".vst3", home / ".clap", home / ".lv2"};
            std::array<bool, 3> selected{true, false, false};
            auto outcome = runInstall ("Veltrin 2", folders, selected, uninstallMode, archives);

            EXPECT_EQ (snapshot (staging), before) << uninstallMode;
            ::kill (first.pid, SIGCONT);
            int status = 0;
            ASSERT_EQ (::waitpid (first.pid, &status, 0), first.pid);
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << uninstallMode;
            EXPECT_EQ (juce::String (first.readOutput()).trim(), "failed:") << uninstallMode;
            EXPECT_FALSE (outcome.failed()) << uninstallMode;
            go.deleteFile();

            for (size_t format = 0; format < 3; ++format)
                EXPECT_EQ (digest (snapshot (home / folderNames[format])),
                           digest (treeOfArchive (archives[format])))
                    << uninstallMode << ", " << folderNames[format];
            break;
        }
    }
}
