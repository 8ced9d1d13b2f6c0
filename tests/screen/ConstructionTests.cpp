/*
 * Tests what a newly made screen shows before any input. At start it is 600 square with unit 6,
 * shows the installer version as help text, has nothing selected and no overlay, uses the default
 * install folders, and writes a settings file under the fixture's home. The other tests check the
 * order and transparency of children, preselection of bundles already on disk, preselection that
 * looks only in folders named by an existing settings file, and that overlays are deleted with the
 * screen.
 */
#include "ScreenFixture.h"

TEST_F (ScreenTest, StartsLaidOutWithNothingSelectedInAnEmptyHome)
{
    auto& s = screen();

    EXPECT_EQ (s.getWidth(), 600);
    EXPECT_EQ (s.getHeight(), 600);
    // The unit is the width divided by 100: 600 gives 6.
    EXPECT_EQ (Access::unit (s), 6.0f);
    EXPECT_EQ (Access::helpText (s), juce::String ("1.1.0"));
    EXPECT_FALSE (Access::uninstallMode (s));
    EXPECT_FALSE (Access::installDone (s));
    EXPECT_EQ (Access::eulaPanel (s), nullptr);
    EXPECT_EQ (Access::supportPanel (s), nullptr);
    // Format indexes are 0 VST3, 1 CLAP and 2 LV2, matching defaultFolder and the selection array.
    EXPECT_EQ (Access::selection (s), (std::array<bool, 3>{false, false, false}));

    for (int format = 0; format < 3; ++format)
        EXPECT_EQ (Access::installFolders (s)[(size_t)format], defaultFolder (format));
    EXPECT_EQ (Access::settingsFolder (s), home.getChildFile ("Music/Korvane"));
    // Construction writes the settings file when none existed.
    EXPECT_TRUE (home.getChildFile ("Music/Korvane/PluginManagerSettings.txt").existsAsFile());
}

TEST_F (ScreenTest, ChildrenStandInTheOrderTheyWereMade)
{
    auto& s = screen();

    juce::StringArray names;
    for (auto* child : s.getChildren())
    {
        names.add (child->getName());
        EXPECT_TRUE (child->isVisible());
        // Buttons stay visible but have alpha 0, so what shows for them is painted by the screen
        // itself.
        if (dynamic_cast<juce::Button*> (child) != nullptr)
            EXPECT_EQ (child->getAlpha(), 0.0f) << child->getName();
    }

    EXPECT_EQ (names.joinIntoString (","),
               juce::String ("EULA,MANUAL,WEBSITE,SUPPORT,VST3,CLAP,LV2,INSTALL,SELECT_ALL,"));
    EXPECT_NE (dynamic_cast<juce::Label*> (s.getChildren().getLast()), nullptr);
}

TEST_F (ScreenTest, InstalledBundlesStartSelected)
{
    // An older version still counts as installed; the other two bundles have no version at all.
    placeBundle (defaultFolder (0), 0, "2.1.9");
    placeBundle (defaultFolder (1), 1);
    placeBundle (defaultFolder (2), 2);

    EXPECT_EQ (Access::selection (screen()), (std::array<bool, 3>{true, true, true}));
}

TEST_F (ScreenTest, PreselectionLooksOnlyInTheFoldersTheSettingsName)
{
    const auto elsewhere = home.getChildFile ("plugins");
    auto settings = home.getChildFile ("Music/Korvane/PluginManagerSettings.txt");
    // The settings point all three formats at folders under home/plugins, away from the defaults.
    ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (
        settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Plugin_Manager_Settings"
                                  " CLAP_Path=\"" +
                                  elsewhere.getChildFile ("clap").getFullPathName() + "\" VST3_Path=\"" +
                                  elsewhere.getChildFile ("vst3").getFullPathName() + "\" LV2_Path=\"" +
                                  elsewhere.getChildFile ("lv2").getFullPathName() + "\"/>\n"));

    placeBundle (elsewhere.getChildFile ("vst3"), 0);
    // A CLAP bundle at the default folder is not seen once the settings name another folder.
    placeBundle (defaultFolder (1), 1); // not where the settings say: ignored

    auto& s = screen();
    EXPECT_EQ (Access::installFolders (s)[1], elsewhere.getChildFile ("clap"));
    EXPECT_EQ (Access::selection (s), (std::array<bool, 3>{true, false, false}));
}

TEST_F (ScreenTest, OverlaysGoWithTheScreen)
{
    auto& s = screen();
    Access::click (s, "EULA");
    Access::click (s, "SUPPORT");
    // SafePointer turns null when its component is deleted, which is what the end of the test
    // checks.
    juce::Component::SafePointer<juce::Component> eula (Access::eulaPanel (s));
    juce::Component::SafePointer<juce::Component> support (Access::supportPanel (s));
    ASSERT_NE (eula, nullptr);
    ASSERT_NE (support, nullptr);

    destroyScreen();

    EXPECT_EQ (eula, nullptr);
    EXPECT_EQ (support, nullptr);
}
