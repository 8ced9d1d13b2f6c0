/*
 * Tests the bundle helpers. getBundleFile joins a folder, the product name and a format's
 * extension. isBundleInstalled and getInstalledVersion read what a VST3 bundle holds on disk, and
 * needsUpdate compares an installed version with the product version. Each case builds its bundle
 * inside its own ScopedHome, mostly by writing a moduleinfo.json with trailing commas. It then
 * checks all three results together.
 */
#include "installer/BundleStatus.h"

#include "EngineTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
const juce::String productName ("Veltrin 2");
const juce::String productVersion ("2.2.0");

// The module information as the VST3 archive ships it: a comma after every last member.
juce::String moduleInfo (const juce::String& topLevelVersion)
{
    // topLevelVersion is spliced in whole, with its indentation and trailing comma, so a case can
    // pass nothing, a lower-case key or a number. The class entries always carry 9.9.9, so reading
    // that value would show the wrong level was read.
    return "{\n  \"Name\": \"Veltrin 2\",\n" + topLevelVersion +
           "  \"Factory Info\": {\n    \"Vendor\": \"Korvane\",\n    \"Flags\": {\n      \"Unicode\": true,\n"
           "      \"Classes Discardable\": false,\n      \"Component Non Discardable\": false,\n    },\n  "
           "},\n"
           "  \"Classes\": [\n    {\n      \"Name\": \"Veltrin 2\",\n      \"Version\": \"9.9.9\",\n"
           "      \"SDKVersion\": \"VST 3.7.9\",\n    },\n    {\n      \"Version\": \"9.9.9\",\n    },\n  "
           "],\n}\n";
}

void writeModuleInfo (const juce::File& bundle, const juce::String& text)
{
    writeText (bundle.getChildFile ("Contents/Resources/moduleinfo.json"), text);
}

// Module information that lists many classes, each an object with a list of categories.
juce::String manyClasses (int count, const juce::String& version)
{
    juce::String classes;

    // The top-level version comes before the class list, and 600 such lines make a file of tens of
    // kilobytes for the version reader to get through.
    for (int i = 0; i < count; ++i)
        classes << "    { \"Name\": \"Class " << i
                << "\", \"Version\": \"9.9.9\", \"Sub Categories\": [ \"Fx\", ], },\n";

    return "{\n  \"Name\": \"Veltrin 2\",\n  \"Version\": \"" + version + "\",\n  \"Classes\": [\n" +
           classes + "  ],\n}\n";
}

void withVersion (const juce::File& bundle, const juce::String& version)
{
    writeModuleInfo (bundle, moduleInfo ("  \"Version\": \"" + version + "\",\n"));
}
} // namespace

TEST (BundleStatus, BundleNamesJoinProductNameAndExtension)
{
    juce::File folder ("/home/user/.vst3");
    EXPECT_EQ (getBundleFile (folder, productName, 0), juce::File ("/home/user/.vst3/Veltrin 2.vst3"));
    EXPECT_EQ (getBundleFile (folder, productName, 1), juce::File ("/home/user/.vst3/Veltrin 2.clap"));
    EXPECT_EQ (getBundleFile (folder, productName, 2), juce::File ("/home/user/.vst3/Veltrin 2.lv2"));
}

TEST (BundleStatus, Vst3StatusComesFromWhatIsOnDisk)
{
    // One on-disk situation: make builds it at the bundle path, and the last three fields are the
    // expected isBundleInstalled, getInstalledVersion and needsUpdate results.
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& bundle)> make;
        bool installed;
        const char* version;
        bool update;
    };

    const Case cases[] = {
        {"nothing there", [] (const juce::File&) {}, false, "", false},
        {"a plain file", [] (const juce::File& b) { writeText (b, "x"); }, true, "", false},
        {"a link whose target is gone",
         [] (const juce::File& b) { b.getSiblingFile ("gone").createSymbolicLink (b, true); }, false, "",
         false},
        {"a link to a current bundle",
         [] (const juce::File& b)
         {
             // The bundle is made beside the path and reached through a link, so its version is
             // read through the link.
             auto target = b.getSiblingFile ("elsewhere");
             withVersion (target, "2.2.0");
             target.createSymbolicLink (b, true);
         },
         true, "2.2.0", false},
        {"a folder without metadata", [] (const juce::File& b) { b.createDirectory(); }, true, "", false},
        {"a folder in place of the metadata",
         [] (const juce::File& b)
         { b.getChildFile ("Contents/Resources/moduleinfo.json").createDirectory(); },
         true, "", false},
        {"top level is an array",
         [] (const juce::File& b) { writeModuleInfo (b, "[ { \"Version\": \"1.0\" } ]"); }, true, "", false},
        {"empty metadata", [] (const juce::File& b) { writeModuleInfo (b, ""); }, true, "", false},
        {"not JSON", [] (const juce::File& b) { writeModuleInfo (b, "Version = 1.0"); }, true, "", false},
        {"only class entries have a version",
         [] (const juce::File& b) { writeModuleInfo (b, moduleInfo ({})); }, true, "", false},
        {"key in lower case",
         [] (const juce::File& b) { writeModuleInfo (b, moduleInfo ("  \"version\": \"1.0.0\",\n")); }, true,
         "", false},
        {"a number as version",
         [] (const juce::File& b) { writeModuleInfo (b, moduleInfo ("  \"Version\": 2,\n")); }, true, "2",
         true},
        {"2.1.9", [] (const juce::File& b) { withVersion (b, "2.1.9"); }, true, "2.1.9", true},
        {"2.2", [] (const juce::File& b) { withVersion (b, "2.2"); }, true, "2.2", true},
        {"2.2.0", [] (const juce::File& b) { withVersion (b, "2.2.0"); }, true, "2.2.0", false},
        {"2.10.0", [] (const juce::File& b) { withVersion (b, "2.10.0"); }, true, "2.10.0", false},
        {"six hundred classes", [] (const juce::File& b) { writeModuleInfo (b, manyClasses (600, "2.1.0")); },
         true, "2.1.0", true},
    };

    for (const auto& c : cases)
    {
        ScopedHome home;
        auto bundle = getBundleFile (home / ".vst3", productName, 0);
        // The .vst3 folder is made first so that make can put a link or a folder straight at the
        // bundle path.
        bundle.getParentDirectory().createDirectory();
        c.make (bundle);

        auto installed = isBundleInstalled (bundle);
        // Left empty when nothing is installed, and needsUpdate never asks for an update on an
        // empty version. getInstalledVersion is still checked below on every case, installed or
        // not.
        auto version = installed ? getInstalledVersion (bundle, 0) : juce::String();

        EXPECT_EQ (installed, c.installed) << c.what;
        EXPECT_EQ (getInstalledVersion (bundle, 0), juce::String (c.version)) << c.what;
        EXPECT_EQ (needsUpdate (version, productVersion), c.update) << c.what;
    }
}

TEST (BundleStatus, ClapAndLv2NeverHaveAVersion)
{
    ScopedHome home;

    // Formats 1 and 2 are CLAP and LV2. Even with a moduleinfo.json inside, no version is
    // reported.
    for (int format : {1, 2})
    {
        auto bundle = getBundleFile (home.folder, productName, format);
        withVersion (bundle, "1.0.0");

        EXPECT_TRUE (isBundleInstalled (bundle));
        EXPECT_EQ (getInstalledVersion (bundle, format), juce::String());
    }
}

TEST (BundleStatus, OnlyANonEmptyOlderVersionNeedsAnUpdate)
{
    EXPECT_FALSE (needsUpdate ({}, productVersion));
    EXPECT_TRUE (needsUpdate ("2.1.9", productVersion));
    EXPECT_TRUE (needsUpdate ("2.2", productVersion));
    EXPECT_TRUE (needsUpdate ("1.99.99", productVersion));
    EXPECT_FALSE (needsUpdate ("2.2.0", productVersion));
    EXPECT_FALSE (needsUpdate ("2.2.1", productVersion));
    // 2.10.0 sorts before 2.2.0 as text yet needs no update, so the parts compare as numbers; 2.2
    // still counts as older than 2.2.0.
    EXPECT_FALSE (needsUpdate ("2.10.0", productVersion));
}
