// One of two installers started side by side by the concurrency test: waits until the go file
// appears, then installs all three formats from the embedded archives into the folders under the
// given home, and prints the formats that failed.
//
//   kv_racing_installer <home> <go file>

#include "installer/InstallRun.h"

#include <cstdio>
#include <thread>

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    juce::File home (argv[1]);
    juce::File go (argv[2]);
    std::array<juce::File, 3> folders{home.getChildFile (".vst3"), home.getChildFile (".clap"),
                                      home.getChildFile (".lv2")};
    std::array<bool, 3> selected{true, true, true};

    while (!go.exists())
        std::this_thread::sleep_for (std::chrono::microseconds (50));

    auto outcome = runInstall ("Veltrin 2", folders, selected, false, embeddedArchives());

    std::printf ("failed:");
    for (auto format : outcome.failedFormats)
        std::printf (" %d", format);
    std::printf ("\n");
    return 0;
}
