#pragma once

#include <array>
#include <juce_core/juce_core.h>

// Reads the install folders (order VST3, CLAP, LV2) from PluginManagerSettings.txt in
// settingsFolder, creating the folders it names; writes the file with the folders given
// when it is missing. A file that does not parse is left alone and the folders given stay.
void readOrWriteSettings (const juce::File& settingsFolder, std::array<juce::File, 3>& installFolders);
