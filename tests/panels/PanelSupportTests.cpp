/*
 * Tests the support overlay. It checks where its close button and two contact buttons go at
 * several widths, and where the paragraphs, headings, about text and rights notice are drawn
 * relative to them. It also covers the page and button colours and icons, the order and state of
 * the children, and how hover and press change the fills and marks. Expected text is rebuilt with
 * JUCE's own glyph layout and matched glyph by glyph against the recorded paint calls. A change of
 * font, size, wrapping or position therefore shows as a mismatch.
 */
#include "PanelTestSupport.h"
#include "ProjectInfo.h"
#include "look/Palette.h"
#include "panels/panel_support.h"

#include <gtest/gtest.h>

namespace
{
// Kept word for word, trailing space included, since the drawn glyphs are compared exactly.
const juce::String discordText =
    "The Korvane Discord is a vibrant community of musicians and producers, and this is the fastest way to "
    "get "
    "answers to simple questions. Just join and drop in the appropriate channel. ";
const juce::String mailText =
    "If you have more complicated questions, or matters that need to remain private, "
    "concerning account information, etc., feel free to email us.";

// Expected bounds of the three buttons, the paragraphs' left edge and the start of the rights
// notice, for one width.
struct SupportLayoutCase
{
    int width;
    juce::Rectangle<int> closeButton, discordButton, mailButton;
    int paragraphX; // the buttons' whole-pixel x plus 12 units, rounded
    juce::Point<float> noticeStart;
};

const SupportLayoutCase supportLayouts[] = {
    {600, {528, 9, 48, 48}, {60, 90, 60, 60}, {60, 210, 60, 60}, 132, {60, 528}},
    {700, {616, 10, 56, 56}, {70, 105, 70, 70}, {70, 245, 70, 70}, 154, {70, 616}},
    {619, {545, 9, 50, 50}, {62, 93, 62, 62}, {62, 217, 62, 62}, 136, {61, 544}}, // 61.9, 544.72 truncated
    {633, {557, 9, 51, 51}, {63, 95, 63, 63}, {63, 222, 63, 63}, 139, {63, 557}},
    // 62.5 rounds to 62, so the paragraphs start at 62 + 75 = 137, not at 22 units (137.5 -> 138).
    {625, {550, 9, 50, 50}, {62, 94, 62, 62}, {62, 219, 62, 62}, 137, {62, 550}},
};

// Prints a case as its width in test output.
void PrintTo (const SupportLayoutCase& layout, std::ostream* os)
{
    *os << layout.width << " pixels";
}

class SupportLayout : public testing::TestWithParam<SupportLayoutCase>
{
};

// What drawFittedText puts into an area, top-left, in at most 20 lines.
PaintRecorder::Text fitted (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area)
{
    // Lays the text out at the origin with a minimum horizontal scale of 0, then shifts the glyphs
    // to the area's corner.
    juce::GlyphArrangement arrangement;
    arrangement.addFittedText (font, text, 0.0f, 0.0f, (float)area.getWidth(), (float)area.getHeight(),
                               juce::Justification::topLeft, 20, 0.0f);
    return glyphsOf (arrangement, area.getPosition().toFloat());
}

// Glyph numbers of the text set on a single line without wrapping. Used to find a heading or the
// notice among the recorded runs.
std::vector<uint16_t> lineGlyphs (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphsOf (arrangement).glyphs;
}

// Finds the recorded run with exactly these glyphs. It then requires each glyph origin to lie
// within 0.01 pixels of the expected one, and the run's colour to match.
void expectSameText (const std::vector<PaintRecorder::Text>& recorded, const PaintRecorder::Text& expected,
                     const juce::Colour colour)
{
    const auto* text = findText (recorded, expected.glyphs);
    ASSERT_NE (text, nullptr) << "text not drawn, or not with these glyphs";
    ASSERT_EQ (text->origins.size(), expected.origins.size());

    for (size_t i = 0; i < expected.origins.size(); ++i)
        ASSERT_LT (text->origins[i].getDistanceFrom (expected.origins[i]), 0.01f)
            << "glyph " << i << " at " << text->origins[i].toString() << ", expected at "
            << expected.origins[i].toString();

    EXPECT_EQ (text->colour, colour);
}

// A heading is matched by its glyphs at the given height, in the first recorded run's font. Its x
// must equal the box's left edge exactly, and its start's y must fall strictly inside the box's
// vertical span.
void expectHeading (const std::vector<PaintRecorder::Text>& recorded, const juce::String& heading,
                    juce::Rectangle<float> box, float height, juce::Colour colour)
{
    SCOPED_TRACE (heading);
    auto font = recorded.front().font.withHeight (height);
    const auto* text = findText (recorded, lineGlyphs (font, heading));
    ASSERT_NE (text, nullptr);
    EXPECT_FLOAT_EQ (text->start().x, box.getX());
    EXPECT_GT (text->start().y, box.getY());
    EXPECT_LT (text->start().y, box.getBottom());
    EXPECT_FLOAT_EQ (text->height(), height);
    EXPECT_EQ (text->colour, colour);
}
} // namespace

// At 600 pixels (unit 6) the first contact button sits at 10 and 15 units and the mail button at
// 10 and 35 units, both 10 units square: 60, 90 and 60, 210, each 60 by 60. Each paragraph is 70
// by 30 units (420 by 180), level with its button's top, starting at x 132.
TEST_P (SupportLayout, PlacesButtonsAndTheTextsThatHangOffThem)
{
    const auto& expected = GetParam();
    const auto u = unitForWidth (expected.width);
    panel_support overlay;
    layOut (overlay, expected.width);

    EXPECT_EQ (overlay.closeButton->getBounds(), expected.closeButton);
    EXPECT_EQ (overlay.discordButton->getBounds(), expected.discordButton);
    EXPECT_EQ (overlay.mailButton->getBounds(), expected.mailButton);

    const auto recorded = recordPaint (overlay);
    const auto& texts = recorded->texts;
    ASSERT_FALSE (texts.empty());
    // The small text is 3 units high, 18 pixels at width 600.
    const auto small = texts.front().font.withHeight (u * 3.0f);
    const auto paragraphSize = juce::Rectangle<float> (u * 70.0f, u * 30.0f).toNearestInt();

    expectSameText (texts,
                    fitted (small, discordText,
                            paragraphSize.withPosition (expected.paragraphX, expected.discordButton.getY())),
                    colorLight2);
    expectSameText (texts,
                    fitted (small, mailText,
                            paragraphSize.withPosition (expected.paragraphX, expected.mailButton.getY())),
                    colorLight2);

    // Heading boxes start 10 units in, at 7, 27 and 57 units down, and are 80 by 10 units. The two
    // contact headings are 5 units high in light one; the about heading is 3 units high in light
    // two.
    expectHeading (texts, "DISCORD", {u * 10.0f, u * 7.0f, u * 80.0f, u * 10.0f}, u * 5.0f, colorLight1);
    expectHeading (texts, "E-MAIL", {u * 10.0f, u * 27.0f, u * 80.0f, u * 10.0f}, u * 5.0f, colorLight1);
    expectHeading (texts, "ABOUT KORVANE PLUGIN MANAGER", {u * 10.0f, u * 57.0f, u * 80.0f, u * 10.0f},
                   u * 3.0f, colorLight2);

    // The notice is the last run painted.
    const auto& notice = texts.back();
    EXPECT_EQ (notice.start(), expected.noticeStart);
    EXPECT_FLOAT_EQ (notice.height(), u * 3.0f);
    EXPECT_EQ (notice.colour, colorLight2);

    ASSERT_EQ (recorded->ellipses.size(), 1u);
    EXPECT_EQ (recorded->ellipses[0].area, expected.closeButton.toFloat().reduced (u * 2.0f));
    EXPECT_FLOAT_EQ (recorded->ellipses[0].size, u * 0.25f);

    // One rounded fill per contact button, in child order, each with a corner size of one unit.
    ASSERT_EQ (recorded->roundedFills.size(), 2u);
    EXPECT_EQ (recorded->roundedFills[0].area, expected.discordButton.toFloat());
    EXPECT_EQ (recorded->roundedFills[1].area, expected.mailButton.toFloat());
    EXPECT_FLOAT_EQ (recorded->roundedFills[0].size, u);
}

INSTANTIATE_TEST_SUITE_P (Widths, SupportLayout, testing::ValuesIn (supportLayouts),
                          [] (const auto& info) { return std::to_string (info.param.width); });

TEST (SupportOverlay, At600PixelsShowsTheFiguresOfTheSupportPage)
{
    panel_support overlay;
    layOut (overlay, 600);

    const auto recorded = recordPaint (overlay);
    // The circle is the close button 528, 9, 48, 48 shrunk by 12 pixels on each side.
    EXPECT_EQ (recorded->ellipses[0].area, juce::Rectangle<float> (540, 21, 24, 24));
    EXPECT_FLOAT_EQ (recorded->ellipses[0].size, 1.5f);

    // The "X" sits in the circle, 18 pixels high.
    const auto& mark = recorded->texts.front();
    EXPECT_FLOAT_EQ (mark.height(), 18.0f);
    EXPECT_TRUE (recorded->ellipses[0].area.contains (mark.start()));

    const auto small = mark.font;
    // Paragraphs start at x 132 (60 plus 12 units), at y 90 and 210, each 420 by 180.
    expectSameText (recorded->texts, fitted (small, discordText, {132, 90, 420, 180}), colorLight2);
    expectSameText (recorded->texts, fitted (small, mailText, {132, 210, 420, 180}), colorLight2);
}

TEST (SupportOverlay, PaintsDarkPageWithHalfGreyButtonsAndTheirIcons)
{
    panel_support overlay;
    layOut (overlay, 600);
    const auto image = overlay.createComponentSnapshot (overlay.getLocalBounds());

    EXPECT_EQ (image.getPixelAt (2, 2), colorDark1);
    EXPECT_EQ (image.getPixelAt (590, 590), colorDark1);
    EXPECT_EQ (image.getPixelAt (300, 160), colorDark1);

    // Expected colour of half-transparent light two composited over the page.
    const auto halfGrey = over (colorDark1, colorLight2.withAlpha (0.5f));

    // The first icon's ink is expected in dark two; the mail icon keeps its own colour.
    for (const auto& [button, icon] : {std::pair (overlay.discordButton.get(), juce::Colour (colorDark2)),
                                       std::pair (overlay.mailButton.get(), juce::Colour (0xff1d1d1b))})
    {
        SCOPED_TRACE (button->getName());
        const auto bounds = button->getBounds();
        // The fill shows on the edges of the button, beside the icon.
        EXPECT_TRUE (closeTo (image.getPixelAt (bounds.getX() + 3, bounds.getCentreY()), halfGrey));
        EXPECT_TRUE (closeTo (image.getPixelAt (bounds.getRight() - 4, bounds.getCentreY()), halfGrey));

        // Pure black turns the dark grey; the mail icon's near-black stays as it is.
        juce::Rectangle<int> inked;
        int black = 0;

        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
        {
            for (int x = bounds.getX(); x < bounds.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                black += pixel == juce::Colours::black ? 1 : 0;

                // Grows a box around every pixel of exactly the icon colour.
                if (pixel == icon)
                    inked =
                        inked.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : inked.getUnion ({x, y, 1, 1});
            }
        }

        EXPECT_EQ (black, 0);
        // The icon fits, centred, in the button less 2 units (12 pixels) on every side; it is wider than
        // tall.
        const auto box = bounds.reduced (12);
        EXPECT_TRUE (box.contains (inked)) << inked.toString();
        EXPECT_GE (inked.getWidth(), box.getWidth() - 3) << inked.toString();
        EXPECT_NEAR (inked.getCentreX(), box.getCentreX(), 1);
        EXPECT_NEAR (inked.getCentreY(), box.getCentreY(), 1);
    }
}

TEST (SupportOverlay, AboutTextNamesTheInstallerVersionAndTheWholeSettingsPath)
{
    // Uses one short path and one too long for a line, so the whole path must be drawn however it
    // wraps.
    for (const juce::String path :
         {"/home/user/Music/Korvane",
          "/home/a very long user name that will not fit on one line/Music/Korvane"})
    {
        SCOPED_TRACE (path);
        panel_support overlay;
        overlay.settingsPath = path;
        overlay.productName = "Veltrin 2";
        // The product version is set, but the about text must name the installer's own version
        // from ProjectInfo instead.
        overlay.productVersion = "9.9.9";
        layOut (overlay, 600);

        const auto recorded = recordPaint (overlay);
        const auto about = juce::String ("The Korvane Plugin Manager v") + ProjectInfo::versionString +
                           " cross-platform installater. \nFeel free to drop us a line if you "
                           "have any suggestions or questions concerning its use. You can edit the default "
                           "installation paths "
                           "in the text file found at " +
                           path + "/PluginManagerSettings.txt";
        // The about box sits at 10 and 65 units and is 80 by 30 units: 60, 390, 480 by 180 at
        // width 600.
        expectSameText (recorded->texts, fitted (recorded->texts.front().font, about, {60, 390, 480, 180}),
                        colorLight2);
    }
}

TEST (SupportOverlay, RightsNoticeIsOneLineWithTheCopyrightSign)
{
    panel_support overlay;
    layOut (overlay, 600);

    const auto recorded = recordPaint (overlay);
    // The first run is the close mark, so this is the small face's font.
    const auto& font = recorded->texts.front().font;
    std::vector<uint16_t> drawn;

    // A sign outside the face may come from a fallback face, as a run of its own.
    for (const auto& text : recorded->texts)
        if (text.start().y == 528.0f)
            drawn.insert (drawn.end(), text.glyphs.begin(), text.glyphs.end());

    // y 528 is the notice's start at 600 pixels, 88 units down. The runs found there, joined, must
    // give the glyphs of the whole notice set as one line.
    EXPECT_EQ (drawn,
               lineGlyphs (font, juce::String::fromUTF8 ("\xc2\xa9 2026 Korvane. All rights reserved.")));
}

TEST (SupportOverlay, ButtonsAreNamedInvisibleChildrenInOrder)
{
    panel_support overlay;

    // Three children in the order close, first contact, mail. Each is visible but transparent, so
    // only the overlay's own paint shows them.
    ASSERT_EQ (overlay.getNumChildComponents(), 3);
    const juce::Component* expected[] = {overlay.closeButton.get(), overlay.discordButton.get(),
                                         overlay.mailButton.get()};
    const char* names[] = {"X", "DISCORD", "MAIL"};

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (overlay.getChildComponent (i), expected[i]);
        EXPECT_EQ (expected[i]->getName(), names[i]);
        EXPECT_EQ (expected[i]->getAlpha(), 0.0f);
        EXPECT_TRUE (expected[i]->isVisible());
    }

    EXPECT_NE (overlay.discordIcon, nullptr);
    EXPECT_NE (overlay.mailIcon, nullptr);
    // Before any layout the unit is 9 and the settings path is empty.
    EXPECT_FLOAT_EQ (overlay.layoutUnit, 9.0f);
    EXPECT_TRUE (overlay.settingsPath.isEmpty());
}

TEST (SupportOverlay, HoverAndPressRaiseTheMarksAndFills)
{
    panel_support overlay;
    layOut (overlay, 600);

    const auto resting = recordPaint (overlay);
    EXPECT_EQ (resting->ellipses[0].colour, colorLight2.withAlpha (0.5f));
    EXPECT_EQ (resting->roundedFills[0].colour, colorLight2.withAlpha (0.5f));
    EXPECT_EQ (resting->roundedFills[1].colour, colorLight2.withAlpha (0.5f));

    ASSERT_TRUE (PointerDriver::onPrivateDisplay());

    PointerDriver pointer (overlay);

    // Hovering the close button brings both the circle and the mark to full light two, while the
    // fills stay at half.
    pointer.moveOver (*overlay.closeButton);
    auto painted = recordPaint (overlay);
    EXPECT_EQ (painted->ellipses[0].colour, colorLight2);
    EXPECT_EQ (painted->texts.front().colour, colorLight2);
    EXPECT_EQ (painted->roundedFills[0].colour, colorLight2.withAlpha (0.5f));

    // Pressing the close mark changes nothing more.
    pointer.moveOver (*overlay.closeButton, true);
    EXPECT_EQ (recordPaint (overlay)->ellipses[0].colour, colorLight2);
    // Presses and releases far from every button, so none stays hovered or pressed before the
    // loop.
    pointer.moveTo ({300, 590}, true);
    pointer.moveTo ({300, 590});

    const std::pair<juce::Button*, size_t> buttons[] = {{overlay.discordButton.get(), 0},
                                                        {overlay.mailButton.get(), 1}};

    for (const auto& [button, fill] : buttons)
    {
        SCOPED_TRACE (button->getName());
        pointer.moveOver (*button);
        painted = recordPaint (overlay);
        // Hovering a contact button raises only its own fill, to three-quarters; the other fill
        // and the close circle stay at half. Pressing turns that fill to highlight one.
        EXPECT_EQ (painted->roundedFills[fill].colour, colorLight2.withAlpha (0.75f));
        EXPECT_EQ (painted->roundedFills[1 - fill].colour, colorLight2.withAlpha (0.5f));
        EXPECT_EQ (painted->ellipses[0].colour, colorLight2.withAlpha (0.5f));

        pointer.moveOver (*button, true);
        EXPECT_EQ (recordPaint (overlay)->roundedFills[fill].colour, colorHighlight1);

        // Released away from the button, so nothing is opened.
        pointer.moveTo ({300, 590}, true);
        pointer.moveTo ({300, 590});
        EXPECT_EQ (recordPaint (overlay)->roundedFills[fill].colour, colorLight2.withAlpha (0.5f));
    }
}
