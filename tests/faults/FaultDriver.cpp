// Runs one install or uninstall of all three formats into the install folders under a home, the way
// the installer's INSTALL button does, and prints the formats that failed. The archives come from
// a folder (vst3.zip, clap.zip, lv2.zip) or, with "embedded", from the executable itself. They are
// read before the run starts, so every file-system call under the home belongs to the run.
//
//   kv_fault_driver install|uninstall <home> <archive folder>|embedded
//
// With KV_LOWER_LAYER set to folders relative to the home, separated by ':', the run sees those folders
// as an overlay without redirect_dir shows the folders of its lower layer: renaming one (or exchanging
// it with another) fails with EXDEV, until something has been renamed onto its path. The driver stands
// in for the system's rename calls to do so; a refused rename makes no call, and every other one is made
// as renameat2.

#include "installer/InstallRun.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
std::set<std::string> lowerFolders;

bool isLower (const char* path)
{
    return path != nullptr && lowerFolders.count (path) != 0;
}

// A folder renamed onto a path is the upper layer's, and so is everything below it.
void nowUpper (const std::string& path)
{
    auto below = path + "/";

    for (auto it = lowerFolders.begin(); it != lowerFolders.end();)
        it = (*it == path || it->compare (0, below.size(), below) == 0) ? lowerFolders.erase (it)
                                                                        : std::next (it);
}

void readLowerLayer (const juce::String& home)
{
    auto* list = std::getenv ("KV_LOWER_LAYER");

    if (list == nullptr)
        return;

    for (const auto& folder : juce::StringArray::fromTokens (list, ":", {}))
        if (folder.isNotEmpty())
            lowerFolders.insert ((home + "/" + folder).toStdString());
}
} // namespace

extern "C" int renameat2 (int fromFolder, const char* from, int toFolder, const char* to,
                          unsigned int flags) noexcept
{
    // The run names every path in full, so the folders are compared as full paths.
    if (isLower (from) || ((flags & RENAME_EXCHANGE) != 0 && isLower (to)))
    {
        errno = EXDEV;
        return -1;
    }

    auto result = (int)::syscall (SYS_renameat2, fromFolder, from, toFolder, to, flags);

    if (result == 0 && to != nullptr)
        nowUpper (to);

    return result;
}

extern "C" int rename (const char* from, const char* to) noexcept
{
    return renameat2 (AT_FDCWD, from, AT_FDCWD, to, 0);
}

namespace
{
bool loadArchives (const juce::String& source, std::array<juce::MemoryBlock, 3>& blocks,
                   std::array<Archive, 3>& archives)
{
    if (source == "embedded")
    {
        archives = embeddedArchives();
        return true;
    }

    const char* names[] = {"vst3.zip", "clap.zip", "lv2.zip"};

    for (size_t i = 0; i < 3; ++i)
    {
        if (!juce::File (source).getChildFile (names[i]).loadFileAsData (blocks[i]))
            return false;

        archives[i] = {blocks[i].getData(), blocks[i].getSize()};
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4 || (juce::String (argv[1]) != "install" && juce::String (argv[1]) != "uninstall"))
    {
        std::fprintf (stderr, "usage: kv_fault_driver install|uninstall <home> <archive folder>|embedded\n");
        return 2;
    }

    std::array<juce::MemoryBlock, 3> blocks;
    std::array<Archive, 3> archives;

    if (!loadArchives (argv[3], blocks, archives))
    {
        std::fprintf (stderr, "cannot read the archives in %s\n", argv[3]);
        return 2;
    }

    juce::File home (argv[2]);
    readLowerLayer (home.getFullPathName());
    std::array<juce::File, 3> folders{home.getChildFile (".vst3"), home.getChildFile (".clap"),
                                      home.getChildFile (".lv2")};
    std::array<bool, 3> selected{true, true, true};
    auto uninstall = juce::String (argv[1]) == "uninstall";

    auto outcome = runInstall ("Veltrin 2", folders, selected, uninstall, archives);

    std::printf ("failed:");
    for (auto format : outcome.failedFormats)
        std::printf (" %d", format);
    std::printf ("\n");
    return 0;
}
