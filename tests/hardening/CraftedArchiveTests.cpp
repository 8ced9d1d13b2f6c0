// Archives made to escape the install folder, most of them written byte by byte: whatever their
// members say, nothing lands outside the install folder, and a refused archive leaves the old bundle
// as it was. Also what the install makes of members beside the bundle.

#include "installer/BundleStatus.h"
#include "installer/InstallRun.h"

#include "HardeningSupport.h"

#include <gtest/gtest.h>

namespace
{
const juce::String productName ("Veltrin 2");

// A home with the three install folders, an old VST3 bundle with a neighbour beside it, and a folder
// outside every install folder. (A failed install into a missing folder leaves that folder behind.)
struct Scene
{
    ScopedHome home;
    juce::File outside = home / "outside";
    std::array<juce::File, 3> folders{home / "plugins/.vst3", home / "plugins/.clap", home / "plugins/.lv2"};

    Scene()
    {
        for (const auto& folder : folders)
            folder.createDirectory();

        writeText (outside.getChildFile ("keep.txt"), "keep");
        writeText (bundle (0).getChildFile ("Contents/Resources/moduleinfo.json"),
                   "{ \"Version\": \"2.1.9\" }");
        writeText (bundle (0).getChildFile ("Contents/x86_64-linux/Veltrin 2.so"), "old code");
        writeText (folders[0].getChildFile ("Other.vst3/a.so"), "other");
    }

    juce::File bundle (int format) const
    {
        return getBundleFile (folders[(size_t)format], productName, format);
    }

    InstallOutcome install (int format, const juce::MemoryBlock& archive)
    {
        std::array<bool, 3> selected{};
        selected[(size_t)format] = true;
        std::array<Archive, 3> archives{};
        archives[(size_t)format] = {archive.getData(), archive.getSize()};
        return runInstall (productName, folders, selected, false, archives);
    }
};

const std::string vst3Library = "Veltrin 2.vst3/Contents/x86_64-linux/Veltrin 2.so";
const std::string vst3Info = "Veltrin 2.vst3/Contents/Resources/moduleinfo.json";

ZipBytes newVst3Bundle()
{
    return ZipBytes()
        .add ("Veltrin 2.vst3/", "", ZipBytes::folder)
        .add (vst3Library, "new code")
        .add (vst3Info, "{ \"Version\": \"2.2.0\", }");
}

ZipBytes vst3BundleFolder()
{
    return ZipBytes().add ("Veltrin 2.vst3/", "", ZipBytes::folder);
}

// A link member as the framework's own zip writer stores it, followed by a member written through it.
juce::MemoryBlock frameworkArchiveWithLink (const juce::File& outside)
{
    auto linkSource = outside.getSiblingFile ("link-source");
    outside.createSymbolicLink (linkSource, true);
    juce::ZipFile::Builder builder;
    builder.addFile (linkSource, 0, "Veltrin 2.vst3/Contents/link");
    builder.addEntry (new juce::MemoryInputStream ("x", 1, true), 0, "Veltrin 2.vst3/Contents/link/escaped",
                      juce::Time());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    linkSource.deleteFile();
    return out.getMemoryBlock();
}

struct EscapeCase
{
    std::string what;
    int format;
    std::function<juce::MemoryBlock (const juce::File& outside)> archive;
};

// Member names that could land outside the install folder (seen from the staging folder inside the
// VST3 folder, four levels up is the home), each once before any file of the bundle and once after
// the whole bundle, so that neither what comes before nor what comes after is written.
std::vector<EscapeCase> unsafeNameCases()
{
    const std::vector<std::pair<std::string, std::function<std::string (const juce::File&)>>> names{
        {"parent segments", [] (const juce::File&) { return "../../escaped"; }},
        {"parent segments up to a folder outside",
         [] (const juce::File&) { return "../../../outside/escaped"; }},
        {"parent segments inside the bundle",
         [] (const juce::File&) { return "Veltrin 2.vst3/../../../escaped"; }},
        {"parent segments inside the bundle up to a folder outside",
         [] (const juce::File&) { return "Veltrin 2.vst3/../../../../outside/escaped"; }},
        {"a parent segment that stays inside",
         [] (const juce::File&) { return "Veltrin 2.vst3/../escaped"; }},
        {"backslash parent segments", [] (const juce::File&) { return "..\\..\\escaped"; }},
        {"backslash parent segments up to a folder outside",
         [] (const juce::File&) { return "..\\..\\..\\outside\\escaped"; }},
        {"absolute name", [] (const juce::File& outside)
         { return outside.getChildFile ("escaped").getFullPathName().toStdString(); }},
        {"home shorthand", [] (const juce::File&) { return "~/escaped"; }},
        {"a name that is not UTF-8",
         [] (const juce::File&)
         {
             return "Veltrin 2.vst3/\xdb"
                    "2/a";
         }},
        {"a name longer than any path can be", [] (const juce::File&)
         { return "Veltrin 2.vst3/" + juce::String::repeatedString ("a/", 30000).toStdString() + "x"; }},
    };

    std::vector<EscapeCase> cases;

    for (const auto& [what, name] : names)
    {
        cases.push_back ({what + ", before the bundle's files", 0,
                          [name = name] (const juce::File& outside)
                          {
                              return vst3BundleFolder()
                                  .add (name (outside), "escaped")
                                  .add (vst3Library, "new code")
                                  .add (vst3Info, "{ \"Version\": \"2.2.0\", }")
                                  .bytes();
                          }});
        cases.push_back ({what + ", after the bundle", 0, [name = name] (const juce::File& outside) {
                              return newVst3Bundle().add (name (outside), "escaped").bytes();
                          }});
    }

    return cases;
}

std::vector<EscapeCase> linkCases()
{
    return {
        {"link to a relative place outside, then a member written through it", 0,
         [] (const juce::File&)
         {
             return newVst3Bundle()
                 .add ("Veltrin 2.vst3/Contents/out", "../../../../../outside", ZipBytes::link)
                 .add ("Veltrin 2.vst3/Contents/out/escaped", "x")
                 .bytes();
         }},
        {"link to an absolute place outside, then a member written through it", 0,
         [] (const juce::File& outside)
         {
             return newVst3Bundle()
                 .add ("Veltrin 2.vst3/out", outside.getFullPathName().toStdString(), ZipBytes::link)
                 .add ("Veltrin 2.vst3/out/keep.txt", "overwritten")
                 .bytes();
         }},
        {"link that stays inside the bundle", 0,
         [] (const juce::File&)
         { return newVst3Bundle().add ("Veltrin 2.vst3/again", "Contents", ZipBytes::link).bytes(); }},
        {"the bundle itself a link to a file outside", 1,
         [] (const juce::File& outside)
         {
             return ZipBytes()
                 .add ("Veltrin 2.clap", outside.getChildFile ("keep.txt").getFullPathName().toStdString(),
                       ZipBytes::link)
                 .bytes();
         }},
        {"link written by the framework's zip writer, then a member written through it", 0,
         frameworkArchiveWithLink},
    };
}
} // namespace

// Whatever their members say, nothing lands outside the install folder, nothing at all is written,
// and the old bundle stays as it was.
TEST (CraftedArchive, MembersThatCouldLeaveTheFolderRefuseTheWholeArchive)
{
    auto cases = unsafeNameCases();
    for (auto& c : linkCases())
        cases.push_back (c);

    for (const auto& c : cases)
    {
        // A run that went wrong could hang or crash; it fails this case alone.
        auto report = runIsolated (
            [&]
            {
                Scene scene;
                auto archive = c.archive (scene.outside);
                auto before = snapshot (scene.home.folder);
                auto outcome = scene.install (c.format, archive);
                auto unchanged = snapshot (scene.home.folder) == before;
                return std::string (outcome.failedFormats == juce::Array<int> (c.format) ? "failed"
                                                                                         : "not failed") +
                       (unchanged ? ", home unchanged" : ", home changed");
            });

        EXPECT_EQ (report, "failed, home unchanged") << c.what;
    }
}

// The archive is unpacked into the install folder: what lies beside the bundle in it is placed too,
// each top-level member whole, replacing what stood at its name.
TEST (CraftedArchive, EveryTopLevelMemberOfAnArchiveIsPlaced)
{
    Scene scene;
    auto outsideBefore = snapshot (scene.outside);
    writeText (scene.folders[0].getChildFile ("Extras/old-preset.txt"), "old preset");
    auto archive = newVst3Bundle()
                       .add ("README.txt", "read me")
                       .add ("Other.vst3/b.so", "replaced neighbour")
                       .add ("Extras/", "", ZipBytes::folder)
                       .add ("Extras/preset.txt", "preset");

    auto outcome = scene.install (0, archive.bytes());

    EXPECT_FALSE (outcome.failed());
    EXPECT_EQ (
        snapshot (scene.folders[0]),
        (Tree{{"Extras", "dir"},
              {"Extras/preset.txt", "file preset"},
              {"Other.vst3", "dir"},
              {"Other.vst3/b.so", "file replaced neighbour"},
              {"README.txt", "file read me"},
              {"Veltrin 2.vst3", "dir"},
              {"Veltrin 2.vst3/Contents", "dir"},
              {"Veltrin 2.vst3/Contents/Resources", "dir"},
              {"Veltrin 2.vst3/Contents/Resources/moduleinfo.json", "file { \"Version\": \"2.2.0\", }"},
              {"Veltrin 2.vst3/Contents/x86_64-linux", "dir"},
              {"Veltrin 2.vst3/Contents/x86_64-linux/Veltrin 2.so", "file new code"}}));
    EXPECT_EQ (snapshot (scene.outside), outsideBefore);
    EXPECT_EQ (getInstalledVersion (scene.bundle (0), 0), "2.2.0");
}

// An archive as Info-ZIP writes it with -y from a tree that holds a link out of the bundle.
TEST (CraftedArchive, LinkStoredByInfoZipIsRefused)
{
    // zip is one of the test packages: without it this case must fail, not pass unseen.
    ASSERT_TRUE (juce::File ("/usr/bin/zip").existsAsFile()) << "zip is not installed";

    Scene scene;
    auto tree = scene.home / "tree";
    writeText (tree.getChildFile ("Veltrin 2.lv2/manifest.ttl"), "manifest");
    scene.outside.createSymbolicLink (tree.getChildFile ("Veltrin 2.lv2/outside"), true);
    auto zipFile = scene.home / "links.zip";

    juce::ChildProcess zip;
    ASSERT_TRUE (zip.start (juce::StringArray{"sh", "-c",
                                              "cd '" + tree.getFullPathName() + "' && zip -q -r -y '" +
                                                  zipFile.getFullPathName() + "' 'Veltrin 2.lv2'"}));
    zip.waitForProcessToFinish (20000);
    ASSERT_EQ (zip.getExitCode(), 0u) << zip.readAllProcessOutput();
    tree.deleteRecursively (false);

    juce::MemoryBlock archive;
    zipFile.loadFileAsData (archive);
    auto before = snapshot (scene.home.folder);

    EXPECT_EQ (scene.install (2, archive).failedFormats, juce::Array<int> (2));
    EXPECT_EQ (snapshot (scene.home.folder), before);
}
