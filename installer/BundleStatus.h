#pragma once

#include <juce_core/juce_core.h>

// Format index: 0 VST3, 1 CLAP, 2 LV2. Nothing here is cached: every answer comes from the disk.
juce::File getBundleFile (const juce::File& installFolder, const juce::String& productName, int formatIndex);
bool isBundleInstalled (const juce::File& bundle);
juce::String getInstalledVersion (const juce::File& bundle, int formatIndex);
bool needsUpdate (const juce::String& installedVersion, const juce::String& productVersion);
