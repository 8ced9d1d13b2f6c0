/*
 * Drives the screen through clicks, hover-state calls and modifier reports, and checks state and
 * disk afterwards. It covers format toggling and SELECT_ALL, a new EULA overlay on each click, the
 * facts handed to the support overlay, an install run unpacking only the selected formats, and a
 * Shift run removing them. It also covers help text per button and modifier tracking, where only
 * Shift sets uninstall mode.
 */
#include "ScreenFixture.h"

#include "installer/SharedConstants.h"

TEST_F (ScreenTest, FormatClicksFlipAndSelectAllOnlySets)
{
    auto& s = screen();
    // A reference into the screen's state, so each check sees the clicks made since.
    auto& selected = Access::selection (s);

    Access::click (s, "CLAP");
    EXPECT_EQ (selected, (std::array<bool, 3>{false, true, false}));
    Access::click (s, "CLAP");
    EXPECT_EQ (selected, (std::array<bool, 3>{false, false, false}));

    Access::click (s, "LV2");
    // SELECT_ALL sets every format even when some are already on, and a second press clears none.
    Access::click (s, "SELECT_ALL");
    EXPECT_EQ (selected, (std::array<bool, 3>{true, true, true}));
    Access::click (s, "SELECT_ALL");
    EXPECT_EQ (selected, (std::array<bool, 3>{true, true, true}));
}

TEST_F (ScreenTest, EachEulaClickShowsAFreshOverlay)
{
    auto& s = screen();
    Access::click (s, "EULA");
    juce::Component::SafePointer<panel_eula> first (Access::eulaPanel (s));
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getParentComponent(), &s);
    // Removing the overlay leaves it alive; the next EULA click deletes it, which nulls the
    // SafePointer.
    s.removeChildComponent (first); // closed with its own button

    Access::click (s, "EULA");

    EXPECT_EQ (first, nullptr);
    auto* second = Access::eulaPanel (s);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getParentComponent(), &s);
    EXPECT_EQ (second->layoutUnit, 6.0f);
    EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (0, 0, 600, 600));
    EXPECT_TRUE (second->isAlwaysOnTop());
    EXPECT_EQ (s.getChildren().getLast(), second);
    // 11 is the 9 buttons and the help label from construction plus the new overlay; the first
    // overlay is gone.
    EXPECT_EQ (s.getNumChildComponents(), 11);
}

TEST_F (ScreenTest, SupportOverlayGetsTheScreensFacts)
{
    auto& s = screen();
    // Resizing before opening gives the overlay the new unit of 7 and the full 700 by 700 bounds.
    s.setSize (700, 700);
    Access::click (s, "SUPPORT");

    auto* support = Access::supportPanel (s);
    ASSERT_NE (support, nullptr);
    EXPECT_EQ (support->settingsPath, home.getChildFile ("Music/Korvane").getFullPathName());
    EXPECT_EQ (support->productName, juce::String ("Veltrin 2"));
    EXPECT_EQ (support->productVersion, juce::String ("2.2.0"));
    EXPECT_EQ (support->layoutUnit, 7.0f);
    EXPECT_EQ (support->getBounds(), juce::Rectangle<int> (0, 0, 700, 700));
    EXPECT_TRUE (support->isAlwaysOnTop());
}

TEST_F (ScreenTest, InstallRunUnpacksTheSelectionAndEndsTheScreen)
{
    auto& s = screen();
    Access::click (s, "VST3");
    Access::click (s, "LV2");

    // CLAP was not selected, so only the VST3 and LV2 bundles are unpacked.
    Access::click (s, "INSTALL");

    EXPECT_TRUE (bundleIn (defaultFolder (0), 0).isDirectory());
    EXPECT_FALSE (bundleIn (defaultFolder (1), 1).exists());
    EXPECT_TRUE (bundleIn (defaultFolder (2), 2).isDirectory());
    // The run clears the selection and ends the screen: format and action buttons hide, and the
    // four extra buttons stay.
    EXPECT_EQ (Access::selection (s), (std::array<bool, 3>{false, false, false}));
    EXPECT_TRUE (Access::installDone (s));
    EXPECT_FALSE (Access::lastRun (s).failed());
    for (auto name : {"VST3", "CLAP", "LV2", "SELECT_ALL", "INSTALL"})
        EXPECT_FALSE (Access::button (s, name).isVisible()) << name;
    for (auto name : {"EULA", "MANUAL", "WEBSITE", "SUPPORT"})
        EXPECT_TRUE (Access::button (s, name).isVisible()) << name;
}

TEST_F (ScreenTest, ShiftedRunRemovesTheSelectedBundles)
{
    placeBundle (defaultFolder (0), 0, "2.2.0");
    placeBundle (defaultFolder (1), 1);
    auto& s = screen();
    // Both bundles start selected because they are installed; the click deselects CLAP, so only
    // VST3 is removed.
    Access::click (s, "CLAP"); // keep CLAP

    // Shift must be reported before the click for the run to uninstall.
    s.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    Access::click (s, "INSTALL");

    EXPECT_FALSE (bundleIn (defaultFolder (0), 0).exists());
    EXPECT_TRUE (bundleIn (defaultFolder (1), 1).existsAsFile());
    EXPECT_TRUE (Access::installDone (s));
}

TEST_F (ScreenTest, HelpTextNamesWhatEachButtonDoes)
{
    placeBundle (defaultFolder (0), 0, "2.2.0");
    auto& s = screen();

    for (auto& [name, text] : helpTextsWithVst3Placed)
        EXPECT_EQ (s.helpTextFor (name), std::optional<juce::String> (text)) << name;

    // Names are matched exactly: SELECT_ALL has no help, and lower-case vst3 matches nothing.
    EXPECT_EQ (s.helpTextFor ("SELECT_ALL"), std::nullopt);
    EXPECT_EQ (s.helpTextFor ("vst3"), std::nullopt);

    // Asked afresh each time: the bundle is looked for again.
    ASSERT_TRUE (bundleIn (defaultFolder (0), 0).deleteRecursively());
    // With the bundle gone, the same button now offers an install.
    EXPECT_EQ (s.helpTextFor ("VST3"), std::optional<juce::String> ("Select to install VST3"));
}

TEST_F (ScreenTest, LeavingAButtonClearsTheHelpLine)
{
    auto& s = screen();
    Access::stateChanged (s, "EULA"); // the pointer is over none of them here
    EXPECT_EQ (Access::helpText (s), juce::String());
}

TEST_F (ScreenTest, ModifierReportsTrackShiftOnly)
{
    using Keys = juce::ModifierKeys;
    auto& s = screen();

    s.modifierKeysChanged (Keys (Keys::shiftModifier | Keys::ctrlModifier));
    EXPECT_TRUE (Access::uninstallMode (s));
    // Bits seen here: Shift 1, Ctrl 2, Alt 4; uninstall mode follows only the Shift bit.
    EXPECT_EQ (Access::modifierBits (s), 3u);

    s.modifierKeysChanged (Keys (Keys::shiftModifier));
    EXPECT_TRUE (Access::uninstallMode (s));
    EXPECT_EQ (Access::modifierBits (s), 1u);

    // Mouse-button flags are dropped, leaving only the Shift bit.
    s.modifierKeysChanged (Keys (Keys::shiftModifier | Keys::leftButtonModifier | Keys::rightButtonModifier));
    EXPECT_TRUE (Access::uninstallMode (s));
    EXPECT_EQ (Access::modifierBits (s), 1u);

    s.modifierKeysChanged (Keys (Keys::altModifier));
    EXPECT_FALSE (Access::uninstallMode (s));
    EXPECT_EQ (Access::modifierBits (s), 4u);

    // Bit 2 is Ctrl in the bits above; only a Shift change alters uninstall mode.
    s.modifierChanged (2, true); // a bit other than Shift changes no state
    EXPECT_FALSE (Access::uninstallMode (s));
}
