#include "installer/BundleStatus.h"
#include "installer/InstallRun.h"

#include "EngineTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const juce::String productName ("Veltrin 2");

const std::vector<Member> vst3Members{
    {"Veltrin 2.vst3/", {}},
    {"Veltrin 2.vst3/Contents/", {}},
    {"Veltrin 2.vst3/Contents/x86_64-linux/", {}},
    {"Veltrin 2.vst3/Contents/x86_64-linux/Veltrin 2.so", juce::String::repeatedString ("vst3 code ", 5000)},
    {"Veltrin 2.vst3/Contents/Resources/", {}},
    {"Veltrin 2.vst3/Contents/Resources/moduleinfo.json", "{ \"Version\": \"2.2.0\", \"Classes\": [ ], }"},
};

const std::vector<Member> clapMembers{{"Veltrin 2.clap", juce::String::repeatedString ("clap code ", 4000)}};

const std::vector<Member> lv2Members{
    {"Veltrin 2.lv2/", {}},
    {"Veltrin 2.lv2/dsp.ttl", "dsp"},
    {"Veltrin 2.lv2/libVeltrin 2.so", juce::String::repeatedString ("lv2 code ", 3000)},
    {"Veltrin 2.lv2/manifest.ttl", "manifest"},
    {"Veltrin 2.lv2/ui.ttl", "ui"},
};

const std::vector<Member>* const membersOfFormat[] = {&vst3Members, &clapMembers, &lv2Members};

// The tree a member list should leave in an install folder.
juce::StringArray treeOf (const std::vector<Member>& members)
{
    juce::StringArray paths;
    for (const auto& member : members)
        paths.add (member.name.trimCharactersAtEnd ("/"));
    paths.sort (false);
    return paths;
}

// Everything below a folder with the content of each file, to see that nothing changed.
juce::StringPairArray snapshot (const juce::File& root)
{
    juce::StringPairArray result;
    for (const auto& path : listTree (root))
    {
        auto file = root.getChildFile (path);
        result.set (path, file.isSymbolicLink() ? "-> " + file.getLinkedTarget().getFullPathName()
                                                : (file.isDirectory() ? "/" : file.loadFileAsString()));
    }
    return result;
}

size_t indexOf (const juce::MemoryBlock& block, const char* text)
{
    auto* begin = static_cast<const char*> (block.getData());
    return (size_t)(std::search (begin, begin + block.getSize(), text, text + strlen (text)) - begin);
}

juce::Array<int> none()
{
    return {};
}

// A home with three install folders and archives built in memory, in format order.
struct Installer
{
    ScopedHome home;
    std::array<juce::File, 3> folders{home / "plugins/.vst3", home / "plugins/.clap", home / "plugins/.lv2"};
    std::array<juce::MemoryBlock, 3> blocks{makeArchive (vst3Members), makeArchive (clapMembers),
                                            makeArchive (lv2Members)};
    std::array<bool, 3> selected{true, true, true};

    juce::File bundle (int format) const
    {
        return getBundleFile (folders[(size_t)format], productName, format);
    }

    InstallOutcome run (bool uninstallMode = false)
    {
        std::array<Archive, 3> archives;
        for (size_t i = 0; i < 3; ++i)
            archives[i] = {blocks[i].getData(), blocks[i].getSize()};

        return runInstall (productName, folders, selected, uninstallMode, archives);
    }

    // Each bundle in place and nothing else, or after an uninstall, nothing at all.
    void expectOnlyBundles (bool uninstallMode) const
    {
        for (int format = 0; format < 3; ++format)
            if (uninstallMode)
                EXPECT_EQ (listTree (folders[(size_t)format]), juce::StringArray()) << format;
            else
                expectInstalled (format);
    }

    void expectInstalled (int format) const
    {
        auto& members = *membersOfFormat[format];
        auto folder = folders[(size_t)format];
        EXPECT_EQ (listTree (folder), treeOf (members)) << format;

        for (const auto& member : members)
            if (!member.name.endsWithChar ('/'))
                EXPECT_EQ (folder.getChildFile (member.name).loadFileAsString(), member.content)
                    << member.name;
    }

    void expectNothingSelected() const { EXPECT_EQ (selected, (std::array<bool, 3>{false, false, false})); }
};

// Root may write into any folder, so tests of read-only folders run in a child process as an ordinary
// user. The child's failures are printed as usual and end it with a failing status.
void asOrdinaryUser (const std::function<void()>& test)
{
    auto child = ::fork();

    if (child == 0)
    {
        const gid_t nobody = 65534;
        auto dropped = ::geteuid() != 0 ||
                       (::setgroups (0, nullptr) == 0 && ::setgid (nobody) == 0 && ::setuid (nobody) == 0);
        if (dropped)
            test();
        else
            ADD_FAILURE() << "could not run as an ordinary user";

        std::fflush (stdout);
        ::_exit (::testing::Test::HasFailure() ? 1 : 0);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the child's failures are above";
}

// Every flock fails, as on a file system that gives no locks (some network homes): in a child process,
// which keeps the filter to its end.
void withoutLocks (const std::function<void()>& test)
{
    asOrdinaryUser (
        [&test]
        {
            sock_filter filter[] = {
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            sock_fprog program{(unsigned short)(sizeof (filter) / sizeof (filter[0])), filter};

            if (::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0)
                test();
            else
                ADD_FAILURE() << "could not make flock fail: " << std::strerror (errno);
        });
}

// The id of a process that has ended.
int endedProcess()
{
    auto child = ::fork();

    if (child == 0)
        ::_exit (0);

    ::waitpid (child, nullptr, 0);
    return (int)child;
}

void makeReadOnlyFolder (const juce::File& folder)
{
    writeText (folder.getChildFile ("kept.txt"), "kept");
    ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
}

void makeOldVst3 (const juce::File& bundle)
{
    writeText (bundle.getChildFile ("Contents/x86_64-linux/Veltrin 2.so"), "old code");
    writeText (bundle.getChildFile ("Contents/Resources/moduleinfo.json"), "{ \"Version\": \"2.1.9\" }");
    writeText (bundle.getChildFile ("Contents/Resources/old-preset.txt"), "old preset");
}
} // namespace

TEST (InstallRun, InstallCreatesMissingFoldersAndLeavesOnlyTheBundles)
{
    Installer installer;

    EXPECT_EQ (installer.run().failedFormats, none());

    for (int format = 0; format < 3; ++format)
        installer.expectInstalled (format);
    installer.expectNothingSelected();
    EXPECT_EQ (getInstalledVersion (installer.bundle (0), 0), "2.2.0");
}

TEST (InstallRun, UpdateRemovesFilesTheNewBundleLacks)
{
    Installer installer;
    makeOldVst3 (installer.bundle (0));
    writeText (installer.bundle (1), "old clap");
    writeText (installer.bundle (2).getChildFile ("old.ttl"), "old");
    auto neighbour = installer.folders[0].getChildFile ("Other Plugin.vst3/Contents/a.so");
    writeText (neighbour, "other");

    EXPECT_EQ (installer.run().failedFormats, none());

    EXPECT_EQ (neighbour.loadFileAsString(), "other");
    neighbour.getParentDirectory().getParentDirectory().deleteRecursively();
    for (int format = 0; format < 3; ++format)
        installer.expectInstalled (format);
}

TEST (InstallRun, UninstallRemovesBundlesAndKeepsTheFolders)
{
    Installer installer;
    ASSERT_EQ (installer.run().failedFormats, none());
    for (int format = 0; format < 3; ++format)
        installer.expectInstalled (format);
    auto neighbour = installer.folders[2].getChildFile ("Other.lv2/manifest.ttl");
    writeText (neighbour, "other");

    installer.selected = {true, true, true};
    EXPECT_EQ (installer.run (true).failedFormats, none());

    EXPECT_EQ (listTree (installer.folders[0]), juce::StringArray());
    EXPECT_EQ (listTree (installer.folders[1]), juce::StringArray());
    EXPECT_EQ (listTree (installer.folders[2]), juce::StringArray ("Other.lv2", "Other.lv2/manifest.ttl"));
    installer.expectNothingSelected();
}

TEST (InstallRun, UninstallOfMissingBundlesOrNothingSelectedTouchesNothing)
{
    struct Case
    {
        const char* what;
        std::array<bool, 3> selected;
        bool uninstallMode;
    };

    const Case cases[] = {
        {"uninstall, no bundle and no folder", {true, true, true}, true},
        {"nothing selected, install", {false, false, false}, false},
        {"nothing selected, uninstall", {false, false, false}, true},
    };

    for (const auto& c : cases)
    {
        Installer installer;
        writeText (installer.folders[1].getChildFile ("Other.clap"), "other");
        auto before = snapshot (installer.home.folder);
        installer.selected = c.selected;

        EXPECT_EQ (installer.run (c.uninstallMode).failedFormats, none()) << c.what;

        EXPECT_EQ (snapshot (installer.home.folder), before) << c.what;
        installer.expectNothingSelected();
    }
}

TEST (InstallRun, UnselectedFormatIsLeftAlone)
{
    Installer installer;
    writeText (installer.bundle (1), "old clap");
    installer.selected = {true, false, true};

    EXPECT_EQ (installer.run().failedFormats, none());

    installer.expectInstalled (0);
    installer.expectInstalled (2);
    EXPECT_EQ (installer.bundle (1).loadFileAsString(), "old clap");
    EXPECT_EQ (listTree (installer.folders[1]), juce::StringArray ("Veltrin 2.clap"));
    installer.expectNothingSelected();
}

TEST (InstallRun, LinkAtTheBundlePathGoesAsALink)
{
    for (auto uninstallMode : {false, true})
    {
        Installer installer;
        auto target = installer.home / "elsewhere/Veltrin 2.vst3";
        makeOldVst3 (target);
        installer.folders[0].createDirectory();
        target.createSymbolicLink (installer.bundle (0), true);
        auto targetBefore = snapshot (target);
        installer.selected = {true, false, false};

        EXPECT_EQ (installer.run (uninstallMode).failedFormats, none()) << uninstallMode;

        EXPECT_EQ (snapshot (target), targetBefore) << uninstallMode;
        EXPECT_FALSE (installer.bundle (0).isSymbolicLink()) << uninstallMode;
        if (uninstallMode)
            EXPECT_EQ (listTree (installer.folders[0]), juce::StringArray());
        else
            installer.expectInstalled (0);
    }
}

// A run that cannot complete a bundle leaves the old one exactly as it was, and says so.
TEST (InstallRun, FailedInstallKeepsTheOldBundleAndIsReported)
{
    auto good = makeArchive (vst3Members);
    auto damagedData = good;
    // The library's compressed bytes start after its local header, past the folder entries.
    auto libraryOffset = indexOf (good, "Veltrin 2.so") + 20;
    for (size_t i = 0; i < 8; ++i)
        damagedData[libraryOffset + i] ^= 0x5a;

    auto storedLibrary = [] (const juce::String& content)
    {
        juce::ZipFile::Builder builder;
        builder.addEntry (
            new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), 0,
            "Veltrin 2.vst3/Contents/x86_64-linux/Veltrin 2.so", juce::Time());
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    };
    // Same length, other bytes: only the checksum can tell.
    auto alteredStored = storedLibrary ("genuine library");
    alteredStored[indexOf (alteredStored, "genuine")] = 'G';

    struct Case
    {
        const char* what;
        juce::MemoryBlock archive;
    };

    const Case cases[] = {
        {"not an archive", juce::MemoryBlock ("garbage garbage garbage garbage", 31)},
        {"empty", {}},
        {"truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2)},
        {"damaged compressed data", damagedData},
        {"stored data altered", alteredStored},
        {"no bundle inside", makeArchive ({{"Other.vst3/a.so", "x"}})},
    };

    for (const auto& c : cases)
    {
        Installer installer;
        makeOldVst3 (installer.bundle (0));
        auto before = snapshot (installer.folders[0]);
        installer.blocks[0] = c.archive;

        auto outcome = installer.run();

        EXPECT_EQ (outcome.failedFormats, juce::Array<int> (0)) << c.what;
        EXPECT_TRUE (outcome.failed()) << c.what;
        EXPECT_EQ (snapshot (installer.folders[0]), before) << c.what;
        installer.expectInstalled (1);
        installer.expectInstalled (2);
        installer.expectNothingSelected();
    }
}

TEST (InstallRun, InstallFolderThatIsAFileIsReported)
{
    Installer installer;
    writeText (installer.folders[1], "a file where a folder belongs");

    EXPECT_EQ (installer.run().failedFormats, juce::Array<int> (1));

    EXPECT_EQ (installer.folders[1].loadFileAsString(), "a file where a folder belongs");
    installer.expectInstalled (0);
    installer.expectInstalled (2);
}

TEST (InstallRun, InstalledFilesAreRegularWithDefaultMode)
{
    auto previousMask = ::umask (022);
    Installer installer;
    auto outcome = installer.run();
    ::umask (previousMask);
    ASSERT_EQ (outcome.failedFormats, none());

    for (auto* path : {"plugins/.vst3/Veltrin 2.vst3/Contents/x86_64-linux/Veltrin 2.so",
                       "plugins/.clap/Veltrin 2.clap", "plugins/.lv2/Veltrin 2.lv2/libVeltrin 2.so"})
    {
        struct stat info = {};
        ASSERT_EQ (::lstat ((installer.home / path).getFullPathName().toRawUTF8(), &info), 0) << path;
        EXPECT_TRUE (S_ISREG (info.st_mode)) << path;
        EXPECT_EQ (info.st_mode & 07777, 0644u) << path;
    }
}

TEST (InstallRun, EmbeddedArchivesInstallTheirBundles)
{
    Installer installer;
    auto archives = embeddedArchives();

    auto outcome = runInstall (productName, installer.folders, installer.selected, false, archives);

    EXPECT_EQ (outcome.failedFormats, none());
    for (int format = 0; format < 3; ++format)
    {
        auto bundle = installer.bundle (format);
        EXPECT_TRUE (isBundleInstalled (bundle)) << format;
        for (const auto& path : listTree (installer.folders[(size_t)format]))
            EXPECT_TRUE (path == bundle.getFileName() || path.startsWith (bundle.getFileName() + "/"))
                << path;
    }
    EXPECT_EQ (getInstalledVersion (installer.bundle (0), 0), "2.2.0");
}

// A bundle the user made partly read-only goes whole when it is replaced, and with it the staging
// folder, which would otherwise stay in the install folder for hosts to scan.
TEST (InstallRun, UpdateOverBundleWithReadOnlyFolderLeavesOnlyTheNewBundle)
{
    for (int format : {0, 2})
    {
        asOrdinaryUser (
            [format]
            {
                Installer installer;
                makeReadOnlyFolder (installer.bundle (format).getChildFile ("Presets/Factory"));
                installer.selected = {format == 0, false, format == 2};

                EXPECT_EQ (installer.run().failedFormats, none()) << format;

                installer.expectInstalled (format);
            });
    }
}

// Makes a staging folder holding a lock file; with held, this process takes the lock and keeps it
// until it ends, as a live run does.
void makeLockedStagingFolder (const juce::File& folder, bool held)
{
    writeText (folder.getChildFile ("unpacked/Veltrin 2.clap"), "new");
    writeText (folder.getChildFile ("lock"), {});
    auto fd = ::open (folder.getChildFile ("lock").getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    if (held)
        ASSERT_EQ (::flock (fd, LOCK_EX | LOCK_NB), 0);
    else
        ::close (fd);
}

// A run that was killed leaves its staging folder behind, perhaps holding a whole bundle; the next run
// in that folder removes it, but never the staging folder of an installer still at work, which holds
// its lock, whatever process ids say: process 1 always runs, and the id in a name may be reused. A
// link in place of the lock file may lead to any unlocked file, and tells nothing.
TEST (InstallRun, NextRunRemovesStagingFoldersOfEndedRunsOnly)
{
    for (auto uninstallMode : {false, true})
    {
        asOrdinaryUser (
            [uninstallMode]
            {
                Installer installer;
                auto folder = installer.folders[1];
                auto ended = juce::String (endedProcess());
                auto live = juce::String ((int)::getpid());
                writeText (folder.getChildFile (".kv-staging-1-deadbeef/unpacked/Veltrin 2.clap"), "new");
                makeReadOnlyFolder (folder.getChildFile (".kv-staging-" + ended + "-a0/previous-0/Presets"));
                makeLockedStagingFolder (folder.getChildFile (".kv-staging-" + live + "-b7"), true);
                makeLockedStagingFolder (folder.getChildFile (".kv-staging-1-b8"), false);
                makeLockedStagingFolder (folder.getChildFile (".kv-staging-" + live + "-b9.new"), true);
                makeLockedStagingFolder (folder.getChildFile (".kv-staging-1-ba.new"), false);
                folder.getChildFile (".kv-staging-1-bb.new").createDirectory();
                auto unlocked = installer.home / "unlocked";
                writeText (unlocked, {});
                writeText (folder.getChildFile (".kv-staging-1-bc/unpacked/Veltrin 2.clap"), "new");
                ASSERT_EQ (
                    ::symlink (unlocked.getFullPathName().toRawUTF8(),
                               folder.getChildFile (".kv-staging-1-bc/lock").getFullPathName().toRawUTF8()),
                    0);
                writeText (folder.getChildFile (".kv-staging-" + ended + "/unpacked/x"),
                           "not a staging name");
                writeText (folder.getChildFile (".kv-staging-" + ended + "-xyz/unpacked/x"),
                           "not a staging name");
                auto other = installer.folders[0].getChildFile (".kv-staging-1-c3/unpacked/x");
                writeText (other, "another format's folder");
                installer.selected = {false, true, false};

                EXPECT_EQ (installer.run (uninstallMode).failedFormats, none()) << uninstallMode;

                juce::StringArray expected;
                for (auto* live : {"-b7", "-b9.new"})
                    for (auto* path : {"", "/lock", "/unpacked", "/unpacked/Veltrin 2.clap"})
                        expected.add (".kv-staging-" + juce::String ((int)::getpid()) + live + path);
                for (auto* path : {"", "/lock", "/unpacked", "/unpacked/Veltrin 2.clap"})
                    expected.add (juce::String (".kv-staging-1-bc") + path);
                for (auto* path : {"", "/unpacked", "/unpacked/x"})
                {
                    expected.add (".kv-staging-" + ended + path);
                    expected.add (".kv-staging-" + ended + "-xyz" + path);
                }
                if (!uninstallMode)
                    expected.add ("Veltrin 2.clap");
                expected.sort (false);
                EXPECT_EQ (listTree (folder), expected) << uninstallMode;
                EXPECT_TRUE (other.existsAsFile()) << uninstallMode;
            });
    }
}

// A staging folder left under a process id that is always in use, holding an unpacked bundle in each
// install folder, as a power cut leaves it: the next install, and the next uninstall, leave nothing
// of it where hosts scan for plug-ins.
TEST (InstallRun, StagingFoldersUnderARunningProcessIdGoWithTheNextRun)
{
    for (auto uninstallMode : {false, true})
    {
        Installer installer;
        for (int format = 0; format < 3; ++format)
        {
            auto staged = installer.folders[(size_t)format].getChildFile (".kv-staging-1-deadbeef/unpacked");
            for (const auto& member : *membersOfFormat[format])
                if (!member.name.endsWithChar ('/'))
                    writeText (staged.getChildFile (member.name), member.content);
        }

        EXPECT_EQ (installer.run (uninstallMode).failedFormats, none()) << uninstallMode;

        installer.expectOnlyBundles (uninstallMode);
    }
}

// An uninstall that cannot look into the install folder cannot know the bundle is gone, and says so.
TEST (InstallRun, UninstallThatCannotLookIsReported)
{
    asOrdinaryUser (
        []
        {
            Installer installer;
            ASSERT_EQ (installer.run().failedFormats, none());
            auto folder = installer.folders[0].getFullPathName();
            ::chmod (folder.toRawUTF8(), 0600);
            installer.selected = {true, true, true};

            auto outcome = installer.run (true);

            ::chmod (folder.toRawUTF8(), 0755);
            EXPECT_EQ (outcome.failedFormats, juce::Array<int> (0));
            installer.expectInstalled (0);
            EXPECT_EQ (listTree (installer.folders[1]), juce::StringArray());
            EXPECT_EQ (listTree (installer.folders[2]), juce::StringArray());
        });
}

// A folder of another user inside the old bundle cannot be deleted, and with it neither can the
// staging folder that holds the old bundle: the run says so, and what stays is named like no bundle,
// so that no host scanning sub-folders finds a second copy of the plug-in.
TEST (InstallRun, StagingFolderThatCannotBeRemovedFailsTheRunAndHoldsNoBundleName)
{
    for (auto uninstallMode : {false, true})
    {
        Installer installer;
        makeOldVst3 (installer.bundle (0));
        auto foreign = installer.bundle (0).getChildFile ("Contents/Shared");
        writeText (foreign.getChildFile ("other.txt"), "another user's");
        installer.folders[1].createDirectory();
        ASSERT_EQ (
            ::system (("chown -R 65534:65534 '" + installer.home.folder.getFullPathName() + "'").toRawUTF8()),
            0);
        ASSERT_EQ (::system (("chown -R 65533:65533 '" + foreign.getFullPathName() + "'").toRawUTF8()), 0);

        asOrdinaryUser (
            [&installer, uninstallMode]
            {
                installer.selected = {true, true, false};

                EXPECT_EQ (installer.run (uninstallMode).failedFormats, juce::Array<int> (0))
                    << uninstallMode;

                if (uninstallMode)
                    EXPECT_FALSE (installer.bundle (0).exists());
                else
                    EXPECT_EQ (getInstalledVersion (installer.bundle (0), 0), "2.2.0");
                auto left = listTree (installer.folders[0]);
                EXPECT_TRUE (left.joinIntoString (" ").contains (".kv-staging-")) << "nothing stayed";
                for (const auto& path : left)
                    if (path.startsWith (".kv-staging-"))
                        for (const auto& name : juce::StringArray::fromTokens (path, "/", {}))
                            for (auto* extension : {".vst3", ".clap", ".lv2"})
                                EXPECT_FALSE (name.endsWith (extension)) << path;

                // A later run cannot remove it either, and is not held up by it.
                installer.selected = {true, true, false};
                EXPECT_EQ (installer.run (uninstallMode).failedFormats, none()) << uninstallMode;
            });
    }
}

// A file system in user space keeps a removed file that is still open as a hidden file in its folder.
// An install, an update and an uninstall there each succeed and leave nothing beside the bundles,
// and the staging folder of a run that ended goes with the next run.
TEST (InstallRun, RunsOnAFileSystemInUserSpaceLeaveOnlyTheBundles)
{
    Installer installer;
    auto plugins = installer.home / "plugins", backing = installer.home / "backing";
    plugins.createDirectory();
    backing.createDirectory();

    if (::system ("command -v bindfs > /dev/null") != 0)
        GTEST_SKIP() << "bindfs is not installed";

    auto mount = "bindfs '" + backing.getFullPathName() + "' '" + plugins.getFullPathName() + "'";
    if (::system (mount.toRawUTF8()) != 0)
        GTEST_SKIP() << "bindfs cannot mount a file system in user space here (" << mount << ")";

    std::shared_ptr<void> unmount (nullptr,
                                   [&plugins] (void*)
                                   {
                                       auto path = plugins.getFullPathName();
                                       if (::umount2 (path.toRawUTF8(), 0) != 0)
                                           ::system (("fusermount3 -u '" + path + "'").toRawUTF8());
                                   });

    makeLockedStagingFolder (installer.folders[1].getChildFile (".kv-staging-1-b8"), false);

    for (auto uninstallMode : {false, false, true})
    {
        installer.selected = {true, true, true};

        EXPECT_EQ (installer.run (uninstallMode).failedFormats, none()) << uninstallMode;

        installer.expectOnlyBundles (uninstallMode);
    }
}

// Where the file system gives no locks, a run goes on without one; it cannot tell whether the run
// that made another staging folder is still at work, so it leaves that folder alone.
TEST (InstallRun, RunsWithoutLocksSucceedAndLeaveOtherStagingFoldersAlone)
{
    withoutLocks (
        []
        {
            Installer installer;
            makeLockedStagingFolder (installer.folders[1].getChildFile (".kv-staging-1-b8"), false);
            juce::StringArray other;
            for (auto* path : {"", "/lock", "/unpacked", "/unpacked/Veltrin 2.clap"})
                other.add (juce::String (".kv-staging-1-b8") + path);

            EXPECT_EQ (installer.run().failedFormats, none());

            installer.expectInstalled (0);
            installer.expectInstalled (2);
            auto expected = other;
            expected.addArray (treeOf (clapMembers));
            expected.sort (false);
            EXPECT_EQ (listTree (installer.folders[1]), expected);

            installer.selected = {true, true, true};
            EXPECT_EQ (installer.run (true).failedFormats, none());

            EXPECT_EQ (listTree (installer.folders[0]), juce::StringArray());
            EXPECT_EQ (listTree (installer.folders[1]), other);
            EXPECT_EQ (listTree (installer.folders[2]), juce::StringArray());
        });
}

// An append-only folder takes new names but lets none go, so nothing made there could be removed
// again: each run fails that format at once and leaves the folder as it was.
TEST (InstallRun, InstallIntoAnAppendOnlyFolderFailsAndMakesNothingThere)
{
    Installer installer;
    auto folder = installer.folders[0];
    folder.createDirectory();
    auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    int flags = 0, appendOnly = 0;

    if (::ioctl (fd, FS_IOC_GETFLAGS, &flags) != 0 ||
        (appendOnly = flags | FS_APPEND_FL, ::ioctl (fd, FS_IOC_SETFLAGS, &appendOnly) != 0))
    {
        auto why = std::strerror (errno);
        ::close (fd);
        GTEST_SKIP() << "cannot make a folder append-only here: " << why;
    }

    std::shared_ptr<void> restore (nullptr,
                                   [fd, flags] (void*) mutable
                                   {
                                       ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
                                       ::close (fd);
                                   });

    for (int run = 0; run < 2; ++run)
    {
        installer.selected = {true, true, true};

        EXPECT_EQ (installer.run().failedFormats, juce::Array<int> (0)) << run;

        EXPECT_EQ (listTree (folder), juce::StringArray()) << run;
        installer.expectInstalled (1);
        installer.expectInstalled (2);
    }
}

// Beside a home near the system's limit on a path's length, the bundles' paths fit but their paths
// inside a staging folder never do. An uninstall still leaves nothing behind; an install places each
// bundle whole or says it failed, and leaves nothing else either way.
TEST (InstallRun, RunsNearThePathLimitLeaveNoStagingFolder)
{
    Installer installer;
    auto base = installer.home.folder;
    const int baseLength = 4034; // so that the install folders' paths are 4,038 to 4,040 bytes long

    while (base.getFullPathName().length() < baseLength - 201)
        base = base.getChildFile (juce::String::repeatedString ("d", 200));

    base = base.getChildFile (
        juce::String::repeatedString ("d", baseLength - base.getFullPathName().length() - 1));
    ASSERT_TRUE (base.createDirectory());
    installer.folders = {base.getChildFile (".vst3"), base.getChildFile (".clap"),
                         base.getChildFile (".lv2")};

    for (int format = 0; format < 3; ++format)
        for (const auto& member : *membersOfFormat[format])
            if (!member.name.endsWithChar ('/'))
                writeText (installer.folders[(size_t)format].getChildFile (member.name), member.content);

    EXPECT_EQ (installer.run (true).failedFormats, none());

    for (const auto& folder : installer.folders)
        EXPECT_EQ (listTree (folder), juce::StringArray()) << folder.getFileName();

    installer.selected = {true, true, true};
    auto failed = installer.run().failedFormats;

    for (int format = 0; format < 3; ++format)
        if (failed.contains (format))
            EXPECT_EQ (listTree (installer.folders[(size_t)format]), juce::StringArray()) << format;
        else
            installer.expectInstalled (format);
}

// No path that long can exist; making its folders one segment at a time would take seconds and
// gigabytes, and leave thousands of folders behind.
TEST (InstallRun, OverlongInstallFolderFailsAtOnceAndMakesNothing)
{
    for (auto uninstallMode : {false, true})
    {
        Installer installer;
        installer.folders[1] = installer.home / juce::String::repeatedString ("x/", 50000);
        installer.selected = {false, true, false};

        auto outcome = installer.run (uninstallMode);

        EXPECT_EQ (outcome.failedFormats, uninstallMode ? none() : juce::Array<int> (1)) << uninstallMode;
        EXPECT_EQ (installer.home.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
            << uninstallMode;
    }
}

// An update replaces the old bundle without a moment in which neither stands at the path, so that a
// run killed at any point leaves a bundle there. Another process watches the paths throughout.
TEST (InstallRun, UpdateLeavesABundleAtThePathAtEveryInstant)
{
    Installer installer;
    ASSERT_EQ (installer.run().failedFormats, none());

    auto updater = ::fork();

    if (updater == 0)
    {
        for (int round = 0; round < 100; ++round)
        {
            installer.selected = {true, true, true};
            if (installer.run().failed())
                ::_exit (1);
        }
        ::_exit (0);
    }

    std::array<std::string, 3> paths;
    for (size_t format = 0; format < 3; ++format)
        paths[format] = installer.bundle ((int)format).getFullPathName().toStdString();

    std::array<int, 3> missing{};
    int status = 0;

    while (::waitpid (updater, &status, WNOHANG) == 0)
        for (size_t format = 0; format < 3; ++format)
        {
            struct stat info = {};
            if (::lstat (paths[format].c_str(), &info) != 0)
                ++missing[format];
        }

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    EXPECT_EQ (missing, (std::array<int, 3>{}));
    for (int format = 0; format < 3; ++format)
        installer.expectInstalled (format);
}

// The members beside the bundle go in with it or not at all.
TEST (InstallRun, ArchiveWhoseMembersCannotAllBePlacedChangesNothing)
{
    struct Case
    {
        const char* what;
        const char* extraMember;
    };

    // A read-only folder of the user's cannot be moved aside, as its entry for its parent cannot be
    // changed; it sorts after README.txt, so the bundle and README.txt are placed before it fails.
    const Case cases[] = {
        {"a member whose place is taken by a read-only folder", "Shared/preset.txt"},
        {"a member named like a staging folder", ".kv-staging-1-a/x"},
    };

    for (const auto& c : cases)
    {
        asOrdinaryUser (
            [&c]
            {
                Installer installer;
                makeOldVst3 (installer.bundle (0));
                auto shared = installer.folders[0].getChildFile ("Shared");
                makeReadOnlyFolder (shared);
                auto members = vst3Members;
                members.push_back ({"README.txt", "read me"});
                members.push_back ({c.extraMember, "new"});
                installer.blocks[0] = makeArchive (members);
                installer.selected = {true, false, false};
                auto before = snapshot (installer.folders[0]);

                EXPECT_EQ (installer.run().failedFormats, juce::Array<int> (0)) << c.what;

                EXPECT_EQ (snapshot (installer.folders[0]), before) << c.what;
                ::chmod (shared.getFullPathName().toRawUTF8(), 0755);
            });
    }
}

// An overlay without redirect_dir cannot rename a folder of its lower layer (as on a live system or in
// a container), so an old bundle there cannot be set aside whole; it is deleted in place instead, and
// the update succeeds. The overlay sits on a file system of its own, whatever holds the test's home.
TEST (InstallRun, UpdateOverBundlesInTheLowerLayerOfAnOverlay)
{
    Installer installer;
    auto base = installer.home / "layers";
    base.createDirectory();
    auto at = [&base] (const char* name) { return base.getChildFile (name).getFullPathName(); };

    if (::mount ("tmpfs", base.getFullPathName().toRawUTF8(), "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs for the overlay's layers: " << std::strerror (errno);

    std::shared_ptr<void> unmount (nullptr,
                                   [&] (void*)
                                   {
                                       ::umount2 (at ("merged").toRawUTF8(), MNT_DETACH);
                                       ::umount2 (base.getFullPathName().toRawUTF8(), MNT_DETACH);
                                   });

    for (auto* name : {"lower", "upper", "work", "merged"})
        base.getChildFile (name).createDirectory();
    auto lower = base.getChildFile ("lower");
    makeOldVst3 (getBundleFile (lower.getChildFile (".vst3"), productName, 0));
    writeText (getBundleFile (lower.getChildFile (".clap"), productName, 1), "old clap");
    writeText (getBundleFile (lower.getChildFile (".lv2"), productName, 2).getChildFile ("old.ttl"), "old");
    lower.getChildFile ("probe").createDirectory();

    auto options = "lowerdir=" + at ("lower") + ",upperdir=" + at ("upper") + ",workdir=" + at ("work") +
                   ",redirect_dir=off";
    if (::mount ("overlay", at ("merged").toRawUTF8(), "overlay", 0, options.toRawUTF8()) != 0)
        GTEST_SKIP() << "cannot mount an overlay (" << options << "): " << std::strerror (errno);

    auto merged = base.getChildFile ("merged");
    auto probe = merged.getChildFile ("probe").getFullPathName();
    ASSERT_NE (::rename (probe.toRawUTF8(), (probe + "-moved").toRawUTF8()), 0);
    ASSERT_EQ (errno, EXDEV) << "this overlay renames folders of its lower layer";

    installer.folders = {merged.getChildFile (".vst3"), merged.getChildFile (".clap"),
                         merged.getChildFile (".lv2")};

    EXPECT_EQ (installer.run().failedFormats, none());

    for (int format = 0; format < 3; ++format)
        installer.expectInstalled (format);
}
