#include "ScreenFixture.h"
#include "tests/support/PaintRecorder.h"
#include "tests/support/PointerDriver.h"

namespace
{
// A spot of the 600 by 600 screen away from every button.
const juce::Point<int> emptySpot{300, 350};
} // namespace

TEST_F (ScreenTest, HelpLineFollowsThePointerOverTheButtons)
{
    ASSERT_TRUE (PointerDriver::onPrivateDisplay());
    placeBundle (defaultFolder (0), 0, "2.2.0"); // current already: the text still offers the update
    auto& s = screen();
    PointerDriver pointer (s);
    pointer.moveTo (emptySpot);

    // SELECT_ALL has no help: right after start the installer version stays, and leaving clears it.
    pointer.moveOver (Access::button (s, "SELECT_ALL"));
    EXPECT_EQ (Access::helpText (s), juce::String ("1.1.0"));
    pointer.moveTo (emptySpot);
    EXPECT_EQ (Access::helpText (s), juce::String());

    for (const auto& [name, help] : helpTextsWithVst3Placed)
    {
        SCOPED_TRACE (name);
        auto& button = Access::button (s, name);

        pointer.moveOver (button);
        EXPECT_EQ (Access::helpText (s), juce::String (help));
        pointer.moveOver (button, true);
        EXPECT_EQ (Access::helpText (s), juce::String (help));

        // Dragged off onto SELECT_ALL and let go there: leaving the button clears the line and
        // SELECT_ALL keeps it clear; leaving SELECT_ALL for the button brings the text back.
        pointer.moveOver (Access::button (s, "SELECT_ALL"), true);
        EXPECT_EQ (Access::helpText (s), juce::String());
        pointer.moveOver (Access::button (s, "SELECT_ALL"));
        pointer.moveOver (button);
        EXPECT_EQ (Access::helpText (s), juce::String (help));
        pointer.moveTo (emptySpot);
        EXPECT_EQ (Access::helpText (s), juce::String());
    }

    // Nothing was clicked on the way.
    EXPECT_EQ (Access::eulaPanel (s), nullptr);
    EXPECT_EQ (Access::supportPanel (s), nullptr);
    EXPECT_FALSE (Access::installDone (s));

    // The installed test is made afresh at each change.
    placeBundle (defaultFolder (1), 1);
    pointer.moveOver (Access::button (s, "CLAP"));
    EXPECT_EQ (Access::helpText (s), juce::String ("Select to update CLAP to 2.2.0"));
}

TEST_F (ScreenTest, ExtraButtonFillFollowsHoverAndPress)
{
    ASSERT_TRUE (PointerDriver::onPrivateDisplay());
    auto& s = screen();
    PointerDriver pointer (s);
    pointer.moveTo (emptySpot);
    auto& eula = Access::button (s, "EULA");
    const juce::Rectangle<float> eulaArea{24, 441, 60, 60}, manualArea{93, 441, 60, 60};

    const auto fillAt = [&s] (juce::Rectangle<float> area)
    {
        const auto recorded = recordPaint (s);
        for (const auto& fill : recorded->roundedFills)
            if (fill.area == area)
            {
                EXPECT_FLOAT_EQ (fill.size, 6.0f);
                return fill.colour;
            }
        ADD_FAILURE() << "nothing filled at " << area.toString();
        return juce::Colour();
    };

    EXPECT_EQ (fillAt (eulaArea), colorLight2.withAlpha (0.5f));

    pointer.moveOver (eula);
    EXPECT_EQ (fillAt (eulaArea), colorLight2.withAlpha (0.75f));
    EXPECT_EQ (fillAt (manualArea), colorLight2.withAlpha (0.5f));

    pointer.moveOver (eula, true);
    EXPECT_EQ (fillAt (eulaArea), colorHighlight1);
    EXPECT_EQ (fillAt (manualArea), colorLight2.withAlpha (0.5f));

    // Released away from the button: back to rest, and nothing opened.
    pointer.moveTo (emptySpot, true);
    pointer.moveTo (emptySpot);
    EXPECT_EQ (fillAt (eulaArea), colorLight2.withAlpha (0.5f));
    EXPECT_EQ (Access::eulaPanel (s), nullptr);
}

// A Shift the screen heard of and that was let go of where it could not hear it (in another
// window): the pointer entering the screen and a click on INSTALL go by the keys held now.
TEST_F (ScreenTest, PointerAndClickFollowTheKeysHeldNotTheLastReport)
{
    ASSERT_TRUE (PointerDriver::onPrivateDisplay());
    placeBundle (defaultFolder (2), 2); // installed, so selected: an uninstall would remove it
    auto& s = screen();
    PointerDriver pointer (s);
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    auto& install = Access::button (s, "INSTALL");

    s.modifierKeysChanged (shift);
    pointer.moveTo (emptySpot);
    EXPECT_FALSE (Access::uninstallMode (s)) << "after the pointer entered the screen";

    pointer.moveOver (install);
    s.modifierKeysChanged (shift);
    ASSERT_TRUE (Access::uninstallMode (s));
    pointer.moveOver (install, true);
    pointer.moveOver (install);

    ASSERT_TRUE (Access::installDone (s));
    EXPECT_FALSE (Access::uninstallMode (s));
    EXPECT_TRUE (bundleIn (defaultFolder (2), 2).getChildFile ("manifest.ttl").existsAsFile());
    EXPECT_FALSE (Access::lastRun (s).failed());
}
