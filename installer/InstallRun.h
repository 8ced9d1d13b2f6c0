#pragma once

#include <array>
#include <juce_core/juce_core.h>

// A zip archive held in memory, such as one of the embedded ones.
struct Archive
{
    const void* data = nullptr;
    size_t size = 0;
};

struct InstallOutcome
{
    juce::Array<int> failedFormats; // format indices, in format order
    bool failed() const { return ! failedFormats.isEmpty(); }
};

// The embedded archives, in the order VST3, CLAP, LV2.
std::array<Archive, 3> embeddedArchives();

// Installs (or, with uninstallMode, removes) every selected format's bundle and
// clears the selection of each format it handled.
InstallOutcome runInstall (const juce::String& productName, const std::array<juce::File, 3>& installFolders,
                           std::array<bool, 3>& formatSelected, bool uninstallMode,
                           const std::array<Archive, 3>& archives);
