// The LV2 bundle as the installer leaves it, checked by the LV2 tools hosts are built on: its Turtle
// validates against the LV2 specifications, and lilv finds and reads the plug-in.

#include "installer/InstallRun.h"

#include "ResourceTestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
const juce::String pluginUri ("https://korvane.com/plugins/veltrin2");

// Installs the embedded LV2 archive into an empty install folder, as the installer does.
juce::File installLv2 (const juce::File& installFolder)
{
    std::array<juce::File, 3> folders{installFolder.getSiblingFile ("vst3"),
                                      installFolder.getSiblingFile ("clap"), installFolder};
    std::array<bool, 3> selected{false, false, true};
    auto outcome = runInstall ("Veltrin 2", folders, selected, false, embeddedArchives());
    EXPECT_FALSE (outcome.failed());
    return installFolder.getChildFile ("Veltrin 2.lv2");
}

struct Run
{
    juce::String output;
    juce::uint32 exitCode = 1;
};

// Standard output and standard error together, so that a warning shows as a difference.
Run run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    Run result;

    if (!process.start (command))
        return {"could not start " + command[0], 1};

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = process.getExitCode();
    return result;
}
} // namespace

TEST (Lv2Bundle, TurtleValidatesAgainstTheLv2Specifications)
{
    ScopedTempFolder temp;
    auto bundle = installLv2 (temp.get().getChildFile ("lv2"));
    juce::StringArray command{"sord_validate"};

    for (const auto& spec : juce::File ("/usr/lib/lv2").findChildFiles (juce::File::findFiles, true, "*.ttl"))
        command.add (spec.getFullPathName());

    ASSERT_GT (command.size(), 20) << "the LV2 specifications (Debian's lv2-dev) are missing";

    for (const auto& name : {"manifest.ttl", "dsp.ttl", "ui.ttl"})
        command.add (bundle.getChildFile (name).getFullPathName());

    auto result = run (command);

    EXPECT_EQ (result.exitCode, 0u) << result.output;
    EXPECT_TRUE (result.output.contains ("Found 0 errors")) << result.output;
}

TEST (Lv2Bundle, LilvListsAndDescribesTheInstalledPlugin)
{
    ScopedTempFolder temp;
    auto folder = temp.get().getChildFile ("lv2");
    auto bundle = installLv2 (folder);
    auto lv2Path = "LV2_PATH=" + folder.getFullPathName();

    auto listed = run ({"env", lv2Path, "lv2ls"});
    EXPECT_EQ (listed.exitCode, 0u);
    EXPECT_EQ (listed.output, pluginUri + "\n");

    auto described = run ({"env", lv2Path, "lv2info", pluginUri});
    EXPECT_EQ (described.exitCode, 0u) << described.output;
    auto bundleUri = juce::URL (bundle).toString (false) + "/";
    for (const auto& line :
         {juce::String ("Name:              Veltrin 2"), juce::String ("Author:            Korvane"),
          "Bundle:            " + bundleUri.replace (" ", "%20")})
        EXPECT_TRUE (described.output.contains (line)) << line << "\n" << described.output;
}
