/*
 * Checks the order and contents of the format name, format extension and extra-screen tables, and
 * that appending an extension to the product name gives a bundle name.
 */
#include <gtest/gtest.h>

#include "installer/SharedConstants.h"

TEST (Tables, FormatsFollowTheOrderVst3ClapLv2)
{
    const struct
    {
        const char* name;
        const char* extension;
    } formats[] = {{"VST3", ".vst3"}, {"CLAP", ".clap"}, {"LV2", ".lv2"}};

    ASSERT_EQ (format_names.size(), 3);
    ASSERT_EQ (format_extensions.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (format_names[i], formats[i].name);
        EXPECT_EQ (format_extensions[i], formats[i].extension);
    }
}

TEST (Tables, ExtrasInTheirScreenOrder)
{
    const char* extras[] = {"EULA", "MANUAL", "WEBSITE", "SUPPORT"};

    ASSERT_EQ (extra_names.size(), 4);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (extra_names[i], extras[i]) << i;
}

TEST (Tables, ExtensionFollowsTheProductNameInABundleName)
{
    // Index 2 is LV2 and index 0 is VST3, in the order the first test checks.
    EXPECT_EQ (juce::String ("Veltrin 2") + format_extensions[2], "Veltrin 2.lv2");
    EXPECT_EQ (juce::String ("Veltrin 2") + format_extensions[0], "Veltrin 2.vst3");
}
