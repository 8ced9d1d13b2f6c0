#include "ScreenFixture.h"

#include "installer/SharedConstants.h"

namespace
{
const char* const buttonNames[] = {"EULA", "MANUAL", "WEBSITE", "SUPPORT",   "VST3",
                                   "CLAP", "LV2",    "INSTALL", "SELECT_ALL"};

struct Shape
{
    int width, height;
    juce::Point<int> squareAt;
    int side;
};

// Sizes a window manager may impose: wider, taller, off by one pixel, and with odd margins.
const Shape shapes[] = {
    {700, 500, {100, 0}, 500}, {500, 700, {0, 100}, 500},    {601, 600, {0, 0}, 600},
    {600, 601, {0, 0}, 600},   {1280, 1005, {137, 0}, 1005},
};
} // namespace

class NotSquare : public ScreenTest, public testing::WithParamInterface<Shape>
{
};

INSTANTIATE_TEST_SUITE_P (Shapes, NotSquare, testing::ValuesIn (shapes),
                          [] (const auto& info) {
                              return std::to_string (info.param.width) + "x" +
                                     std::to_string (info.param.height);
                          });

TEST_P (NotSquare, LaysOutTheLargestCentredSquare)
{
    const auto shape = GetParam();
    MainComponent square;
    square.setSize (shape.side, shape.side);
    auto& s = screen();
    s.setSize (shape.width, shape.height);
    Access::click (s, "EULA");
    Access::click (s, "SUPPORT");
    Access::click (square, "EULA");

    EXPECT_EQ (Access::unit (s), Access::unit (square));
    for (auto name : buttonNames)
        EXPECT_EQ (Access::button (s, name).getBounds(),
                   Access::button (square, name).getBounds() + shape.squareAt)
            << name;
    EXPECT_EQ (Access::helpLabel (s).getBounds(), Access::helpLabel (square).getBounds() + shape.squareAt);

    const juce::Rectangle<int> area (shape.squareAt.x, shape.squareAt.y, shape.side, shape.side);
    EXPECT_EQ (Access::eulaPanel (s)->getBounds(), area);
    EXPECT_EQ (Access::supportPanel (s)->getBounds(), area);
    EXPECT_EQ (Access::eulaPanel (s)->layoutUnit, Access::unit (square));
    EXPECT_EQ (Access::eulaPanel (s)->closeButton->getBounds(),
               Access::eulaPanel (square)->closeButton->getBounds());
}

// The square shows what a square screen of that side shows (but for the renderer's rounding of
// edges, which depends on the position); the margins are left to the window, whose background
// shows through them.
TEST_P (NotSquare, PaintsTheSquareScreenAndLeavesTheMargins)
{
    const auto shape = GetParam();
    MainComponent square;
    square.setSize (shape.side, shape.side);
    juce::Image expected (juce::Image::ARGB, shape.side, shape.side, true);
    {
        juce::Graphics g (expected);
        square.paintEntireComponent (g, false);
    }

    auto& s = screen();
    s.setSize (shape.width, shape.height);
    const auto image = paintScreen();

    int differing = 0, paintedMargin = 0;
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x)
        {
            const auto at = juce::Point<int> (x, y) - shape.squareAt;
            if (juce::isPositiveAndBelow (at.x, shape.side) && juce::isPositiveAndBelow (at.y, shape.side))
                differing += isNear (image.getPixelAt (x, y), expected.getPixelAt (at.x, at.y), 8) ? 0 : 1;
            else
                paintedMargin += image.getPixelAt (x, y).getAlpha() == 0 ? 0 : 1;
        }
    EXPECT_EQ (differing, 0);
    EXPECT_EQ (paintedMargin, 0);
}

TEST_F (ScreenTest, ASquareScreenPaintsItsWholeArea)
{
    auto& s = screen();
    s.setSize (640, 640);
    const auto image = paintScreen();
    int unpainted = 0;
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 640; ++x)
            unpainted += image.getPixelAt (x, y).getAlpha() == 255 ? 0 : 1;
    EXPECT_EQ (unpainted, 0);
}

// After a run only the extras respond: a click that was queued on INSTALL, a format or SELECT ALL
// before the run ended starts nothing and changes nothing.
TEST_F (ScreenTest, ClicksAfterARunChangeNothing)
{
    // A plain file where the CLAP folder goes: the run fails for CLAP.
    ASSERT_TRUE (defaultFolder (1).replaceWithText ("not a folder"));
    auto& s = screen();
    Access::click (s, "CLAP");
    Access::click (s, "INSTALL");
    ASSERT_TRUE (Access::installDone (s));
    ASSERT_TRUE (Access::lastRun (s).failed());
    const auto selectionAfterRun = Access::selection (s);

    for (auto name : {"INSTALL", "VST3", "CLAP", "LV2", "SELECT_ALL", "INSTALL"})
    {
        Access::click (s, name);
        EXPECT_TRUE (Access::lastRun (s).failed()) << name;
        EXPECT_EQ (Access::selection (s), selectionAfterRun) << name;
    }
    EXPECT_FALSE (bundleIn (defaultFolder (0), 0).exists());
    EXPECT_FALSE (bundleIn (defaultFolder (2), 2).exists());

    for (auto name : {"VST3", "CLAP", "LV2", "SELECT_ALL", "INSTALL"})
        EXPECT_FALSE (Access::button (s, name).isEnabled()) << name;
    for (auto name : {"EULA", "MANUAL", "WEBSITE", "SUPPORT"})
        EXPECT_TRUE (Access::button (s, name).isEnabled()) << name;

    Access::click (s, "EULA");
    EXPECT_NE (Access::eulaPanel (s), nullptr);
}
