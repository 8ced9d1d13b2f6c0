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
#include <linux/fscrypt.h>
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

const uid_t ordinaryUser = 65534, otherUser = 65533;

// Makes a tree another user's, as root can.
void giveTo (const juce::File& file, uid_t user)
{
    auto command =
        "chown -R " + juce::String (user) + ":" + juce::String (user) + " '" + file.getFullPathName() + "'";
    ASSERT_EQ (::system (command.toRawUTF8()), 0) << command;
}

// Root may write into any folder, so tests of read-only folders run in a child process as an ordinary
// user. The child's failures are printed as usual and end it with a failing status.
void asOrdinaryUser (const std::function<void()>& test)
{
    auto child = ::fork();

    if (child == 0)
    {
        const gid_t nobody = ordinaryUser;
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

    // A read-only folder of another user's cannot be moved aside, as its entry for its parent cannot be
    // changed; it sorts after README.txt, so the bundle and README.txt are placed before it fails.
    const Case cases[] = {
        {"a member whose place is taken by another user's read-only folder", "Shared/preset.txt"},
        {"a member named like a staging folder", ".kv-staging-1-a/x"},
    };

    for (const auto& c : cases)
    {
        Installer installer;
        makeOldVst3 (installer.bundle (0));
        auto shared = installer.folders[0].getChildFile ("Shared");
        makeReadOnlyFolder (shared);
        giveTo (installer.home.folder, ordinaryUser);
        giveTo (shared, otherUser);

        asOrdinaryUser (
            [&c, &installer]
            {
                auto members = vst3Members;
                members.push_back ({"README.txt", "read me"});
                members.push_back ({c.extraMember, "new"});
                installer.blocks[0] = makeArchive (members);
                installer.selected = {true, false, false};
                auto before = snapshot (installer.folders[0]);

                EXPECT_EQ (installer.run().failedFormats, juce::Array<int> (0)) << c.what;

                EXPECT_EQ (snapshot (installer.folders[0]), before) << c.what;
            });
    }
}

// An overlay mounted in a test's home without redirect_dir, as on a live system or in a container, so
// that a folder of its lower layer cannot be renamed. Its layers sit on a tmpfs of their own, whatever
// holds the home; with upperInodes, the upper layer (and its work folder) on one with room for only
// that many inodes, and full tells that the overlay's own folders took them all. skipReason tells why it
// could not be mounted.
class Overlay
{
public:
    Overlay (const juce::File& home, const std::function<void (const juce::File&)>& fillLower,
             int upperInodes = 0)
        : base (home.getChildFile ("layers"))
    {
        base.createDirectory();

        if (!mountAt ("tmpfs", base, "tmpfs", ""))
            return;

        for (auto* name : {"lower", "changes", "merged"})
            base.getChildFile (name).createDirectory();

        if (upperInodes > 0 &&
            !mountAt ("tmpfs", changes(), "tmpfs", "nr_inodes=" + juce::String (upperInodes)))
            return;

        fillLower (base.getChildFile ("lower"));
        base.getChildFile ("lower/probe").createDirectory();

        full = !changes().getChildFile ("upper").createDirectory() ||
               !changes().getChildFile ("work").createDirectory();

        if (full)
            return;

        auto options = "lowerdir=" + path ("lower") + ",upperdir=" + path ("changes/upper") +
                       ",workdir=" + path ("changes/work") + ",redirect_dir=off";

        if (!mountAt ("overlay", merged(), "overlay", options))
        {
            full = errno == ENOSPC;
            return;
        }

        auto probe = merged().getChildFile ("probe").getFullPathName();

        if (::rename (probe.toRawUTF8(), (probe + "-moved").toRawUTF8()) == 0)
            skipReason = "this overlay renames folders of its lower layer";
        else if (errno == ENOSPC ||
                 errno == EROFS) // without room for its work folder, it is mounted read-only
            full = true;
        else if (errno != EXDEV)
            skipReason = std::string ("renaming a folder of the lower layer: ") + std::strerror (errno);
    }

    ~Overlay()
    {
        for (auto i = mounted.size(); --i >= 0;)
            ::umount2 (mounted[i].toRawUTF8(), MNT_DETACH);
    }

    juce::File merged() const { return base.getChildFile ("merged"); }
    bool full = false;
    std::string skipReason;

private:
    juce::File base;
    juce::StringArray mounted;

    juce::File changes() const { return base.getChildFile ("changes"); }
    juce::String path (const char* name) const { return base.getChildFile (name).getFullPathName(); }

    bool mountAt (const char* source, const juce::File& at, const char* type, const juce::String& options)
    {
        if (::mount (source, at.getFullPathName().toRawUTF8(), type, 0, options.toRawUTF8()) == 0)
        {
            mounted.add (at.getFullPathName());
            return true;
        }

        auto error = errno;
        skipReason = std::string ("cannot mount ") + type + " (" + options.toStdString() +
                     "): " + std::strerror (error);
        errno = error;
        return false;
    }
};

void fillWithOldBundles (const juce::File& home)
{
    makeOldVst3 (getBundleFile (home.getChildFile (".vst3"), productName, 0));
    writeText (getBundleFile (home.getChildFile (".clap"), productName, 1), "old clap");
    auto lv2 = getBundleFile (home.getChildFile (".lv2"), productName, 2);
    for (auto* name : {"dsp.ttl", "libVeltrin 2.so", "manifest.ttl", "presets.ttl", "ui.ttl"})
        writeText (lv2.getChildFile (name), juce::String ("old ") + name);
}

// An overlay cannot rename a folder of its lower layer, so an old bundle there cannot be set aside
// whole; it is deleted in place instead, and the update succeeds.
TEST (InstallRun, UpdateOverBundlesInTheLowerLayerOfAnOverlay)
{
    Installer installer;
    Overlay overlay (installer.home.folder, fillWithOldBundles);

    if (!overlay.skipReason.empty())
        GTEST_SKIP() << overlay.skipReason;

    auto merged = overlay.merged();
    installer.folders = {merged.getChildFile (".vst3"), merged.getChildFile (".clap"),
                         merged.getChildFile (".lv2")};

    EXPECT_EQ (installer.run().failedFormats, none());

    for (int format = 0; format < 3; ++format)
        installer.expectInstalled (format);
}

juce::StringPairArray bundleSnapshot (const juce::File& bundle)
{
    if (bundle.isDirectory())
        return snapshot (bundle);

    juce::StringPairArray file;
    file.set ("", bundle.loadFileAsString());
    return file;
}

// What stands at a bundle path: the whole old bundle, the whole new one, nothing, or a remnant that no
// host loads (a VST3 bundle without its library, an LV2 bundle without the manifest hosts find it by);
// anything else is described.
juce::String stateAt (const juce::File& bundle, int format, const juce::StringPairArray& old,
                      const juce::StringPairArray& fresh)
{
    if (!bundle.exists() && !bundle.isSymbolicLink())
        return "nothing";

    auto now = bundleSnapshot (bundle);

    if (now == old)
        return "old";
    if (now == fresh)
        return "new";

    auto key = format == 0 ? "Contents/x86_64-linux/Veltrin 2.so" : format == 2 ? "manifest.ttl" : "";
    if (*key != 0 && !now.containsKey (key))
        return "remnant";

    return "part of a bundle: " + now.getAllKeys().joinIntoString (", ");
}

// The upper layer of an overlay runs out of inodes at every step of an update, and of an uninstall, of
// bundles in the lower layer: a copied-up folder, a whiteout for each deleted file, the staging folder.
// Whatever step fails, each bundle path holds the whole old bundle, the whole new one, nothing (for an
// uninstall), or a remnant no host loads; and a format is reported as failed unless it was done.
TEST (InstallRun, OverlayWhoseUpperLayerRunsOutOfRoomLeavesNoHalfBundle)
{
    Installer reference;
    ASSERT_EQ (reference.run().failedFormats, none());
    ScopedHome oldHome;
    fillWithOldBundles (oldHome.folder);

    for (auto uninstallMode : {false, true})
    {
        auto doneAt = 0;

        for (int inodes = 1; inodes <= 80 && doneAt == 0; ++inodes)
        {
            Installer installer;
            Overlay overlay (installer.home.folder, fillWithOldBundles, inodes);

            if (overlay.full)
                continue;
            if (!overlay.skipReason.empty())
                GTEST_SKIP() << overlay.skipReason;

            auto merged = overlay.merged();
            installer.folders = {merged.getChildFile (".vst3"), merged.getChildFile (".clap"),
                                 merged.getChildFile (".lv2")};

            auto failed = installer.run (uninstallMode).failedFormats;
            auto what = juce::String (uninstallMode ? "uninstall" : "update") + " with room for " +
                        juce::String (inodes) + " inodes, format ";

            for (int format = 0; format < 3; ++format)
            {
                auto state = stateAt (
                    installer.bundle (format), format,
                    bundleSnapshot (getBundleFile (
                        oldHome.folder.getChildFile (installer.folders[(size_t)format].getFileName()),
                        productName, format)),
                    bundleSnapshot (reference.bundle (format)));
                auto done = state == (uninstallMode ? "nothing" : "new");

                EXPECT_TRUE (state == "old" || state == "new" || state == "remnant" ||
                             (uninstallMode && state == "nothing"))
                    << what << format << ": " << state;
                EXPECT_EQ (failed.contains (format), !done) << what << format << ": " << state;
            }

            if (failed.isEmpty())
                doneAt = inodes;
        }

        EXPECT_GT (doneAt, 0) << (uninstallMode ? "uninstall" : "update") << " never succeeded";
    }
}

// A bundle folder the user made read-only, or closed entirely, is still theirs to update and uninstall:
// a folder changes parents only with write permission on itself, which its owner gets back for the move.
TEST (InstallRun, BundleTheUserMadeReadOnlyIsUpdatedAndUninstalled)
{
    for (auto mode : {0555, 0000})
        for (auto uninstallMode : {false, true})
            asOrdinaryUser (
                [mode, uninstallMode]
                {
                    Installer installer;
                    makeOldVst3 (installer.bundle (0));
                    writeText (installer.bundle (2).getChildFile ("manifest.ttl"), "old manifest");
                    installer.folders[1].createDirectory();
                    for (int format : {0, 2})
                        ::chmod (installer.bundle (format).getFullPathName().toRawUTF8(), (mode_t)mode);

                    EXPECT_EQ (installer.run (uninstallMode).failedFormats, none())
                        << "mode " << mode << ", uninstall " << uninstallMode;

                    for (int format = 0; format < 3; ++format)
                        if (uninstallMode)
                            EXPECT_EQ (listTree (installer.folders[(size_t)format]), juce::StringArray())
                                << "mode " << mode << ", format " << format;
                        else
                            installer.expectInstalled (format);
                });
}

// Another user's read-only bundle folder cannot be moved or emptied by this user; it stays as it was,
// and the run says so.
TEST (InstallRun, ReadOnlyBundleOfAnotherUserStaysAndIsReported)
{
    for (auto uninstallMode : {false, true})
    {
        Installer installer;
        makeOldVst3 (installer.bundle (0));
        ::chmod (installer.bundle (0).getFullPathName().toRawUTF8(), 0555);
        giveTo (installer.home.folder, ordinaryUser);
        giveTo (installer.bundle (0), otherUser);

        asOrdinaryUser (
            [&installer, uninstallMode]
            {
                auto before = snapshot (installer.folders[0]);
                installer.selected = {true, false, false};

                EXPECT_EQ (installer.run (uninstallMode).failedFormats, juce::Array<int> (0))
                    << uninstallMode;

                EXPECT_EQ (snapshot (installer.folders[0]), before) << uninstallMode;
            });
    }
}

// In an install folder that does not let the bundle folder itself go, an uninstall deletes nothing of the
// bundle: emptying it would leave an empty bundle that reads as installed, and a failed update there
// leaves the old one untouched as well.
TEST (InstallRun, RunInAFolderTheUserCannotWriteLeavesTheBundleWhole)
{
    for (auto uninstallMode : {false, true})
        asOrdinaryUser (
            [uninstallMode]
            {
                Installer installer;
                makeOldVst3 (installer.bundle (0));
                writeText (installer.bundle (2).getChildFile ("manifest.ttl"), "old manifest");
                writeText (installer.bundle (2).getChildFile ("libVeltrin 2.so"), "old code");
                for (int format : {0, 2})
                    ::chmod (installer.folders[(size_t)format].getFullPathName().toRawUTF8(), 0555);
                installer.selected = {true, false, true};
                auto before = snapshot (installer.home.folder);

                EXPECT_EQ (installer.run (uninstallMode).failedFormats, juce::Array<int> (0, 2))
                    << uninstallMode;

                EXPECT_EQ (snapshot (installer.home.folder), before) << uninstallMode;
                for (int format : {0, 2})
                    ::chmod (installer.folders[(size_t)format].getFullPathName().toRawUTF8(), 0755);
            });
}

// An encrypted folder (fscrypt, version 2 policy) on an ext4 image of its own, mounted in the test's
// home, whose key can be removed again, as a locked home has it. skipReason tells why it cannot be made.
class EncryptedFolder
{
public:
    explicit EncryptedFolder (const juce::File& home)
        : image (home.getChildFile ("encrypted.img")), mountPoint (home.getChildFile ("encrypted"))
    {
        mountPoint.createDirectory();
        auto made = "truncate -s 16M '" + image.getFullPathName() + "' && mkfs.ext4 -q -O encrypt '" +
                    image.getFullPathName() + "' && mount -o loop '" + image.getFullPathName() + "' '" +
                    mountPoint.getFullPathName() + "'";

        if (::system ((made + " 2>/dev/null").toRawUTF8()) != 0)
        {
            skipReason = "cannot make and mount an ext4 image with encryption: " + made.toStdString();
            return;
        }

        mounted = true;
        folder().createDirectory();

        if (!addKey() || !setPolicy())
            skipReason = std::string ("cannot encrypt a folder: ") + std::strerror (errno);
    }

    ~EncryptedFolder()
    {
        if (mounted)
            ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    juce::File folder() const { return mountPoint.getChildFile ("home"); }

    // Removes the key, which locks the folder once its files are no longer in use.
    bool lock()
    {
        ::sync();
        fscrypt_remove_key_arg arg = {};
        arg.key_spec = keySpec;
        auto fd = ::open (mountPoint.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto removed = ::ioctl (fd, FS_IOC_REMOVE_ENCRYPTION_KEY, &arg) == 0;
        ::close (fd);
        struct stat info = {};
        return removed && ::lstat (folder().getChildFile (".vst3").getFullPathName().toRawUTF8(), &info) != 0;
    }

    std::string skipReason;

private:
    juce::File image, mountPoint;
    bool mounted = false;
    fscrypt_key_specifier keySpec = {};

    bool addKey()
    {
        std::vector<unsigned char> arg (sizeof (fscrypt_add_key_arg) + 64);
        auto* add = reinterpret_cast<fscrypt_add_key_arg*> (arg.data());
        add->key_spec.type = FSCRYPT_KEY_SPEC_TYPE_IDENTIFIER;
        add->raw_size = 64;
        for (int i = 0; i < 64; ++i)
            add->raw[i] = (unsigned char)(i * 7 + 1);

        auto fd = ::open (mountPoint.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto added = ::ioctl (fd, FS_IOC_ADD_ENCRYPTION_KEY, add) == 0;
        ::close (fd);
        keySpec = add->key_spec;
        return added;
    }

    bool setPolicy()
    {
        fscrypt_policy_v2 policy = {};
        policy.version = FSCRYPT_POLICY_V2;
        policy.contents_encryption_mode = FSCRYPT_MODE_AES_256_XTS;
        policy.filenames_encryption_mode = FSCRYPT_MODE_AES_256_CTS;
        policy.flags = FSCRYPT_POLICY_FLAGS_PAD_32;
        std::memcpy (policy.master_key_identifier, keySpec.u.identifier, FSCRYPT_KEY_IDENTIFIER_SIZE);

        auto fd = ::open (folder().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto set = ::ioctl (fd, FS_IOC_SET_ENCRYPTION_POLICY, &policy) == 0;
        ::close (fd);
        return set;
    }
};

// In a locked encrypted home every look finds nothing, as the names there are encrypted; an uninstall
// must not take that for bundles gone, and says which formats it could not do.
TEST (InstallRun, UninstallInALockedEncryptedHomeIsReported)
{
    Installer installer;
    EncryptedFolder encrypted (installer.home.folder);

    if (!encrypted.skipReason.empty())
        GTEST_SKIP() << encrypted.skipReason;

    auto home = encrypted.folder();
    installer.folders = {home.getChildFile (".vst3"), home.getChildFile (".clap"),
                         home.getChildFile (".lv2")};
    ASSERT_EQ (installer.run().failedFormats, none());
    ASSERT_TRUE (encrypted.lock()) << "the folder still shows its names";

    installer.selected = {true, true, true};
    EXPECT_EQ (installer.run (true).failedFormats, juce::Array<int> (0, 1, 2));
}

// Sets or clears a folder's append-only or immutable flag, as root can; false where the file system has
// no such flags or the process may not set them.
bool setFolderFlag (const juce::File& folder, int flag, bool on)
{
    auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    auto set = fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | flag) : (flags & ~flag);
    set = set && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close (fd);
    return set;
}

// An append-only or immutable install folder keeps every entry it holds, the bundle folder too, whoever
// asks; an uninstall there must leave each bundle whole rather than empty it.
TEST (InstallRun, UninstallInAnAppendOnlyOrImmutableFolderLeavesTheBundleWhole)
{
    for (auto flag : {FS_APPEND_FL, FS_IMMUTABLE_FL})
    {
        Installer installer;
        makeOldVst3 (installer.bundle (0));
        writeText (installer.bundle (2).getChildFile ("manifest.ttl"), "old manifest");
        writeText (installer.bundle (2).getChildFile ("libVeltrin 2.so"), "old code");
        std::array<juce::StringPairArray, 3> before{
            snapshot (installer.bundle (0)), {}, snapshot (installer.bundle (2))};

        if (!setFolderFlag (installer.folders[0], flag, true) ||
            !setFolderFlag (installer.folders[2], flag, true))
        {
            setFolderFlag (installer.folders[0], flag, false);
            GTEST_SKIP() << "cannot set the folder flag " << flag << ": " << std::strerror (errno);
        }

        installer.selected = {true, false, true};
        auto outcome = installer.run (true);

        for (int format : {0, 2})
            setFolderFlag (installer.folders[(size_t)format], flag, false);
        EXPECT_EQ (outcome.failedFormats, juce::Array<int> (0, 2)) << flag;
        for (int format : {0, 2})
            EXPECT_EQ (snapshot (installer.bundle (format)), before[(size_t)format])
                << flag << ", format " << format;
    }
}
