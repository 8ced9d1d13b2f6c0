/*
 * Paints the screen to an image and checks pixels: the header stripe, the corner dots, the title
 * and rules at two sizes, each VST3 row fill by bundle state, the selection outline, the idle
 * button fills, the install label's width under Shift, and the success or warning notice after a
 * run. Two static text builders, statusLine and failureLine, are checked directly. Expected
 * colours are palette colours blended by onBackground where a fill is translucent.
 */
#include "ScreenFixture.h"

// Runs the same paint checks at each side length.
class ScreenAtSize : public ScreenTest, public testing::WithParamInterface<int>
{
};

TEST_P (ScreenAtSize, DrawsStripeDotsAndHeaderInUnits)
{
    const int side = GetParam();
    auto& s = screen();
    s.setSize (side, side);
    const float u = Access::unit (s);
    const auto image = paintScreen();
    // Converts units to pixels, truncating: at 600, 0.5 units is pixel 3.
    const auto at = [u] (float units) { return (int)(units * u); };

    // The stripe spans the top unit, including the top-right corner pixel; the row just below it
    // is background.
    EXPECT_PIXEL (image, side / 2, at (0.5f), colorHighlight2);
    EXPECT_PIXEL (image, side - 1, 0, colorHighlight2);
    EXPECT_PIXEL (image, side / 2, at (1.0f) + 1, colorDark1);

    const auto dot = onBackground (colorLight2, 0.5f);
    // At 600 the dots sit at 591 and 579; their midpoint of 585 must be background.
    const auto near = (int)((float)side - 1.5f * u);
    const auto far = (int)((float)side - 3.5f * u);
    EXPECT_PIXEL (image, near, near, dot);
    EXPECT_PIXEL (image, near, far, dot);
    EXPECT_PIXEL (image, far, near, dot);
    EXPECT_PIXEL (image, far, far, colorDark1); // the L has no fourth dot
    EXPECT_PIXEL (image, (near + far) / 2, (near + far) / 2, colorDark1);

    // At 600 this is 24, 48, 360, 54, and more than 120 pixels in it must be near the title
    // colour.
    const juce::Rectangle<int> title (at (4), at (8), at (60), at (9));
    EXPECT_GT (countNear (image, title, colorLight2), 20 * side / 100);
    const juce::Rectangle<int> managerLine (at (75), at (1), at (21), at (3.5f));
    // The smaller line is checked with a tolerance of 6 and needs only one matching pixel.
    EXPECT_GT (countNear (image, managerLine, onBackground (colorLight2, 0.5f), 6), 0);

    // Section rules, full width less the margins.
    const auto firstFullRow = [u] (float units) { return (int)std::ceil (units * u); };
    // A rule starting half a unit in covers its first full row at the ceiling: 165 at 600, 193 at
    // 700.
    EXPECT_PIXEL (image, side / 2, firstFullRow (27.5f), colorLight2);
    EXPECT_PIXEL (image, side / 2, firstFullRow (71.5f), colorLight2);
}

INSTANTIATE_TEST_SUITE_P (Sizes, ScreenAtSize, testing::Values (600, 700));

TEST (StatusLine, NamesEveryRowState)
{
    struct Case
    {
        bool installed;
        const char* version;
        bool update;
        const char* line;
    };
    // An empty version gives a bare INSTALLED, and the update flag chooses NEEDS UPDATE over
    // INSTALLED.
    const Case cases[] = {
        {false, "", false, "NOT INSTALLED"},
        {true, "", false, "INSTALLED"},
        {true, "2.2.0", false, "v2.2.0 INSTALLED"},
        {true, "2.1.9", true, "v2.1.9 NEEDS UPDATE"},
    };

    for (auto& c : cases)
        EXPECT_EQ (MainComponent::statusLine (c.installed, c.version, c.update), juce::String (c.line))
            << c.line;
}

namespace
{
// Spots at 600 pixels: inside each row away from its text and icon, and on its top edge,
// where the selection outline (3 pixels, centred on the edge) covers the fill.
const juce::Point<int> rowInside[] = {{284, 185}, {566, 185}, {284, 257}};
// The row tops are 180 for the first two rows and 252 for LV2, matching their bounds at 600.
const juce::Point<int> rowEdge[] = {{150, 180}, {440, 180}, {150, 252}};

// One VST3 bundle state and the fill its row must show.
struct VstCase
{
    const char* what;
    const char* version; // nullptr: no bundle
    juce::Colour fill;
};
} // namespace

class VstRow : public ScreenTest, public testing::WithParamInterface<VstCase>
{
};

TEST_P (VstRow, FillFollowsTheBundleOnDisk)
{
    const auto& c = GetParam();
    if (c.version != nullptr)
        placeBundle (defaultFolder (0), 0, c.version);

    const auto image = paintScreen();

    EXPECT_PIXEL (image, rowInside[0].x, rowInside[0].y, c.fill);
    // An installed bundle starts selected and is outlined; one that is not, is not.
    EXPECT_PIXEL (image, rowEdge[0].x, rowEdge[0].y, c.version != nullptr ? colorHighlight3 : c.fill);
}

// 2.10.0 must count as newer than 2.2.0, so versions compare by number, not as text; a bundle
// without module info is filled like the current one.
INSTANTIATE_TEST_SUITE_P (States, VstRow,
                          testing::Values (VstCase{"absent", nullptr, onBackground (colorLight2, 0.35f)},
                                           VstCase{"current", "2.2.0", onBackground (colorHighlight2, 0.9f)},
                                           VstCase{"older", "2.1.9", onBackground (colorHighlight3, 0.9f)},
                                           VstCase{"newer", "2.10.0", onBackground (colorHighlight2, 0.9f)},
                                           VstCase{"without module info", "",
                                                   onBackground (colorHighlight2, 0.9f)}),
                          [] (const auto& info) {
                              // Test names may not contain spaces, so each one becomes an
                              // underscore.
                              return juce::String (info.param.what).replaceCharacter (' ', '_').toStdString();
                          });

TEST_F (ScreenTest, OutlineShowsTheSelectionWhateverIsInstalled)
{
    placeBundle (defaultFolder (1), 1);
    placeBundle (defaultFolder (2), 2);
    auto& s = screen();
    // Fill follows what is installed and the outline follows what is selected, each on its own.
    Access::click (s, "CLAP"); // installed, now not selected
    Access::click (s, "VST3"); // not installed, now selected

    const auto image = paintScreen();

    EXPECT_PIXEL (image, rowInside[0].x, rowInside[0].y, onBackground (colorLight2, 0.35f));
    EXPECT_PIXEL (image, rowEdge[0].x, rowEdge[0].y, colorHighlight3);
    EXPECT_PIXEL (image, rowInside[1].x, rowInside[1].y, onBackground (colorHighlight2, 0.9f));
    EXPECT_PIXEL (image, rowEdge[1].x, rowEdge[1].y, onBackground (colorHighlight2, 0.9f));
    EXPECT_PIXEL (image, rowInside[2].x, rowInside[2].y, onBackground (colorHighlight2, 0.9f));
    EXPECT_PIXEL (image, rowEdge[2].x, rowEdge[2].y, colorHighlight3);
}

TEST_F (ScreenTest, RowTurnsBackWhenItsBundleIsRemoved)
{
    placeBundle (defaultFolder (2), 2);
    auto& s = screen();
    EXPECT_PIXEL (paintScreen(), rowInside[2].x, rowInside[2].y, onBackground (colorHighlight2, 0.9f));

    // The next paint looks again: the fill reverts while the selection stays set.
    ASSERT_TRUE (bundleIn (defaultFolder (2), 2).deleteRecursively());

    EXPECT_PIXEL (paintScreen(), rowInside[2].x, rowInside[2].y, onBackground (colorLight2, 0.35f));
    EXPECT_TRUE (Access::selection (s)[2]);
}

TEST_F (ScreenTest, IdleButtonsHaveTheirFills)
{
    const auto image = paintScreen();

    // Each spot is 16 pixels inside a button starting at 24, 93, 162 and 231.
    for (int x : {40, 109, 178, 247}) // EULA, MANUAL, WEBSITE, SUPPORT
        EXPECT_PIXEL (image, x, 445, onBackground (colorLight2, 0.5f));
    EXPECT_PIXEL (image, 520, 470, onBackground (colorLight2, 0.5f)); // INSTALL, beside its icon
    EXPECT_PIXEL (image, 466, 147, onBackground (colorLight2, 0.1f)); // SELECT ALL, beside its text
    EXPECT_PIXEL (image, 300, 350, colorDark1);
}

namespace
{
// How far the label under the INSTALL button reaches to either side.
juce::Range<int> installLabelExtent (const juce::Image& image)
{
    // It starts empty, with left past right, so a band with no text gives no extent.
    int left = image.getWidth(), right = 0;
    // The band below INSTALL, whose bounds end at 501, where its label is drawn.
    for (int y = 503; y < 525; ++y)
        for (int x = 480; x < 600; ++x)
            if (!isNear (image.getPixelAt (x, y), colorDark1, 8))
            {
                left = std::min (left, x);
                right = std::max (right, x + 1);
            }
    return {left, right};
}
} // namespace

TEST_F (ScreenTest, ShiftTurnsTheLabelIntoUninstallAlsoAfterTheRun)
{
    auto& s = screen();
    const auto install = installLabelExtent (paintScreen());
    ASSERT_GT (install.getLength(), 20);

    s.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    const auto uninstall = installLabelExtent (paintScreen());
    EXPECT_GT (uninstall.getLength(), install.getLength() + 5);
    // Start plus end is twice the centre, so the centres differ by at most a pixel.
    EXPECT_NEAR (uninstall.getStart() + uninstall.getEnd(), install.getStart() + install.getEnd(),
                 2); // centred

    // The run still happens with nothing selected, and the label stays Uninstall while Shift is
    // held.
    Access::click (s, "INSTALL"); // nothing selected: touches no file
    EXPECT_EQ (installLabelExtent (paintScreen()), uninstall);

    s.modifierKeysChanged (juce::ModifierKeys());
    EXPECT_EQ (installLabelExtent (paintScreen()), install);
}

namespace
{
// Regions at 600 for the notice: the icon, the line above it and the word below.
const juce::Rectangle<int> noticeIcon{96, 240, 408, 84};
const juce::Rectangle<int> noticeLine{24, 168, 552, 60};
const juce::Rectangle<int> noticeWord{24, 348, 552, 48};
} // namespace

TEST_F (ScreenTest, EndStateShowsSuccessInPlaceOfTheRows)
{
    auto& s = screen();
    Access::click (s, "INSTALL");
    const auto image = paintScreen();

    for (auto spot : rowInside)
        EXPECT_PIXEL (image, spot.x, spot.y, colorDark1);
    EXPECT_PIXEL (image, 466, 147, colorDark1);                       // no SELECT ALL
    EXPECT_PIXEL (image, 520, 470, onBackground (colorLight2, 0.5f)); // INSTALL still drawn, idle
    EXPECT_GT (countNear (image, noticeIcon, colorHighlight1), 100);
    // On success the line region holds nothing but background.
    EXPECT_EQ (countNotNear (image, noticeLine, colorDark1), 0);
    EXPECT_GT (countNear (image, noticeWord, colorLight1), 100);
}

TEST_F (ScreenTest, EndStateWarnsWhenAFormatFailed)
{
    // A file where the CLAP folder has to be: nothing can be unpacked into it.
    ASSERT_TRUE (defaultFolder (1).replaceWithText ("in the way"));
    auto& s = screen();
    Access::click (s, "CLAP");
    Access::click (s, "INSTALL");
    // Only CLAP, index 1, is recorded as failed.
    ASSERT_EQ (Access::lastRun (s).failedFormats, juce::Array<int>{1});

    const auto image = paintScreen();

    // The warning icon draws nothing in the success colour, yet does draw in that region, and the
    // line now has text.
    EXPECT_EQ (countNear (image, noticeIcon, colorHighlight1), 0);
    EXPECT_GT (countNotNear (image, noticeIcon, colorDark1), 100);
    EXPECT_GT (countNotNear (image, noticeLine, colorDark1), 50);
    EXPECT_GT (countNear (image, noticeWord, colorLight1), 100);
}

TEST (FailureLine, NamesTheModeAndTheFailedFormats)
{
    InstallOutcome one, two;
    one.failedFormats = {1};
    two.failedFormats = {0, 2};

    // Indexes name the formats as 0 VST3, 1 CLAP and 2 LV2; the flag picks uninstall wording, and
    // several names are joined with a comma and a space.
    EXPECT_EQ (MainComponent::failureLine (one, false), juce::String ("Could not install CLAP"));
    EXPECT_EQ (MainComponent::failureLine (two, true), juce::String ("Could not uninstall VST3, LV2"));
}
