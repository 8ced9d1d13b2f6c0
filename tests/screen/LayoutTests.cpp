/*
 * Checks where the screen places its buttons and help label at 600 and 700 pixels, with every
 * position a multiple of the unit, width / 100, rounded to whole pixels. It also checks that both
 * overlays track every resize, including an overlay already taken off the screen.
 */
#include "ScreenFixture.h"

namespace
{
// A button's expected bounds at the two screen sizes.
struct Placement
{
    const char* name;
    juce::Rectangle<int> at600, at700;
};

// At 700 pixels the unit is 7 and halves go to the even pixel: 514.5 -> 514, 108.5 -> 108, 269.5 -> 270.
const Placement placements[] = {
    {"EULA", {24, 441, 60, 60}, {28, 514, 70, 70}},
    {"MANUAL", {93, 441, 60, 60}, {108, 514, 70, 70}},
    {"WEBSITE", {162, 441, 60, 60}, {189, 514, 70, 70}},
    {"SUPPORT", {231, 441, 60, 60}, {270, 514, 70, 70}},
    {"INSTALL", {516, 441, 60, 60}, {602, 514, 70, 70}},
    {"SELECT_ALL", {462, 132, 114, 30}, {539, 154, 133, 35}},
    {"VST3", {24, 180, 270, 60}, {28, 210, 315, 70}},
    {"CLAP", {306, 180, 270, 60}, {357, 210, 315, 70}},
    {"LV2", {24, 252, 270, 60}, {28, 294, 315, 70}},
};
} // namespace

TEST_F (ScreenTest, PlacesEveryChildInUnitsOfTheWidth)
{
    auto& s = screen();

    // At unit 6, EULA is 4, 73.5, 10, 10 units, giving 24, 441, 60, 60.
    for (auto& p : placements)
        EXPECT_EQ (Access::button (s, p.name).getBounds(), p.at600) << p.name;
    // The label is 4, 90, 92, 3 units, and its font is 3 units high.
    EXPECT_EQ (Access::helpLabel (s).getBounds(), juce::Rectangle<int> (24, 540, 552, 18));
    EXPECT_FLOAT_EQ (Access::helpLabel (s).getFont().getHeight(), 18.0f);

    s.setSize (700, 700);

    EXPECT_EQ (Access::unit (s), 7.0f);
    for (auto& p : placements)
        EXPECT_EQ (Access::button (s, p.name).getBounds(), p.at700) << p.name;
    EXPECT_EQ (Access::helpLabel (s).getBounds(), juce::Rectangle<int> (28, 630, 644, 21));
    EXPECT_FLOAT_EQ (Access::helpLabel (s).getFont().getHeight(), 21.0f);
}

TEST_F (ScreenTest, OverlaysFollowEveryResizeEvenWhenClosed)
{
    auto& s = screen();
    Access::click (s, "EULA");
    Access::click (s, "SUPPORT");
    auto* eula = Access::eulaPanel (s);
    auto* support = Access::supportPanel (s);
    EXPECT_EQ (eula->getBounds(), juce::Rectangle<int> (0, 0, 600, 600));
    EXPECT_EQ (eula->layoutUnit, 6.0f);
    EXPECT_TRUE (eula->isAlwaysOnTop());

    // Taking the overlay off the screen does not stop the screen resizing it.
    s.removeChildComponent (eula); // what its close button does

    s.setSize (700, 700);

    EXPECT_EQ (eula->layoutUnit, 7.0f);
    EXPECT_EQ (eula->getBounds(), juce::Rectangle<int> (0, 0, 700, 700));
    EXPECT_EQ (eula->getParentComponent(), nullptr);
    EXPECT_EQ (support->layoutUnit, 7.0f);
    EXPECT_EQ (support->getBounds(), juce::Rectangle<int> (0, 0, 700, 700));
    EXPECT_EQ (support->getParentComponent(), &s);
    EXPECT_TRUE (support->isAlwaysOnTop());
}
