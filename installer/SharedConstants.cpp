/*
 * Defines the licence text and the extra-button and per-format name lists.
 */
#include "installer/SharedConstants.h"

juce::String kv_eula (
    "LICENSE TEXT PLACEHOLDER");

juce::StringArray extra_names { "EULA", "MANUAL", "WEBSITE", "SUPPORT" };
// Index order matches format_extensions.
juce::StringArray format_names { "VST3", "CLAP", "LV2" };
juce::StringArray format_extensions { ".vst3", ".clap", ".lv2" };
