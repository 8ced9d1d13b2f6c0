#pragma once

#include <utility>

#include <gtest/gtest.h>

#include "installer/MainComponent.h"
#include "look/Palette.h"

// Reaches into the screen's state the way its own callbacks do.
struct MainComponentTestAccess
{
    static float unit (const MainComponent& s) { return s.layoutUnit; }
    static bool uninstallMode (const MainComponent& s) { return s.uninstallMode; }
    static bool installDone (const MainComponent& s) { return s.installDone; }
    static std::array<bool, 3>& selection (MainComponent& s) { return s.formatSelected; }
    static const std::array<juce::File, 3>& installFolders (const MainComponent& s)
    {
        return s.installFolders;
    }
    static const juce::File& settingsFolder (const MainComponent& s) { return s.settingsFolder; }
    static unsigned long modifierBits (const MainComponent& s) { return s.lastModifierBits.to_ulong(); }
    static juce::String helpText (const MainComponent& s) { return s.helpLabel->getText(); }
    static juce::Label& helpLabel (MainComponent& s) { return *s.helpLabel; }
    static panel_eula* eulaPanel (MainComponent& s) { return s.eulaPanel.get(); }
    static panel_support* supportPanel (MainComponent& s) { return s.supportPanel.get(); }
    static const InstallOutcome& lastRun (const MainComponent& s) { return s.lastRun; }
    // The end state a run leaves, for outcomes a test cannot bring about on disk.
    static void endRun (MainComponent& s, const InstallOutcome& outcome, bool wasUninstall)
    {
        s.lastRun = outcome;
        s.lastRunWasUninstall = wasUninstall;
        s.installDone = true;
    }

    static juce::Button& button (MainComponent& s, const juce::String& name);
    static void click (MainComponent& s, const juce::String& name);
    static void stateChanged (MainComponent& s, const juce::String& name);
};

namespace juce
{
inline void PrintTo (const Rectangle<int>& r, std::ostream* os)
{
    *os << r.toString();
}
inline void PrintTo (const String& s, std::ostream* os)
{
    *os << '"' << s << '"';
}
} // namespace juce

// Each test gets a home folder of its own, so nothing touches the real one.
class ScreenTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    MainComponent& screen();
    void destroyScreen();
    juce::Image paintScreen();

    juce::File bundleIn (const juce::File& folder, int format) const;
    // A VST3 bundle gets a module-info file when a version is given.
    void placeBundle (const juce::File& folder, int format, const juce::String& version = {}) const;
    juce::File defaultFolder (int format) const;

    using Access = MainComponentTestAccess;

    juce::File home;

private:
    juce::String previousHome;
    std::unique_ptr<MainComponent> made;
};

// Each button's help text with a VST3 bundle placed in its default folder and nothing else.
inline const std::pair<const char*, const char*> helpTextsWithVst3Placed[] = {
    {"EULA", "Click to read End-User License Agreement"},
    {"MANUAL", "Click to open product manual in your web browser"},
    {"WEBSITE", "Click to open product page on the Korvane website"},
    {"SUPPORT", "Email and Discord support"},
    {"VST3", "Select to update VST3 to 2.2.0"},
    {"CLAP", "Select to install CLAP"},
    {"LV2", "Select to install LV2"},
    {"INSTALL", "Click to install selected. Shift-click to uninstall selected"},
};

// Pixel helpers: a colour laid over the screen's background, and comparisons that
// allow for the rounding of the software renderer.
juce::Colour onBackground (juce::Colour colour, float alpha);
bool isNear (juce::Colour actual, juce::Colour expected, int tolerance = 2);
int countNear (const juce::Image&, juce::Rectangle<int> area, juce::Colour expected, int tolerance = 12);
int countNotNear (const juce::Image&, juce::Rectangle<int> area, juce::Colour expected, int tolerance = 12);
std::string describe (juce::Colour);

#define EXPECT_PIXEL(image, x, y, expected)                                                                  \
    EXPECT_TRUE (isNear ((image).getPixelAt (x, y), expected))                                               \
        << "at (" << (x) << ", " << (y) << "): " << describe ((image).getPixelAt (x, y)) << ", expected "    \
        << describe (expected)
