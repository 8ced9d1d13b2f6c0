#pragma once

#include <juce_core/juce_core.h>

// The licence agreement shown by the EULA overlay.
extern juce::String kv_eula;

// Names of the four extra buttons, left to right: EULA, MANUAL, WEBSITE, SUPPORT.
extern juce::StringArray extra_names;

// Per format, in the order VST3, CLAP, LV2.
extern juce::StringArray format_names;
extern juce::StringArray format_extensions;
