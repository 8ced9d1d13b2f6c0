// Runs one install or uninstall of all three formats into the install folders under a home, the way
// the installer's INSTALL button does, and prints the formats that failed. The archives come from
// a folder (vst3.zip, clap.zip, lv2.zip) or, with "embedded", from the executable itself. They are
// read before the run starts, so every file-system call under the home belongs to the run.
//
//   kv_fault_driver install|uninstall <home> <archive folder>|embedded

#include "installer/InstallRun.h"

#include <cstdio>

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
