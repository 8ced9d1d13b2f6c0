/*
 * Tests the licence overlay. It checks where the overlay puts its text editor and close button at
 * several widths, and what it paints: a heading and a circle holding a close mark, in given
 * colours. It also checks how the editor is set up, that text wraps and is drawn in grey, that
 * editing one overlay leaves the shared licence text intact, and that the mark brightens on hover.
 * Layout and painting go through support helpers that lay an overlay out for a width and record
 * its paint calls.
 */
#include "PanelTestSupport.h"
#include "installer/SharedConstants.h"
#include "look/Palette.h"
#include "panels/panel_eula.h"

#include <gtest/gtest.h>

namespace
{
// Expected results for one width: editor and close-button bounds, and where the heading's text
// starts.
struct EulaLayoutCase
{
    int width;
    juce::Rectangle<int> editor;
    juce::Rectangle<int> closeButton;
    juce::Point<float> headingStart;
};

// Products are taken in single precision; boxes round halves to even, text starts truncate.
const EulaLayoutCase eulaLayouts[] = {
    {600, {24, 72, 552, 480}, {528, 9, 48, 48}, {24, 36}},
    {700, {28, 84, 644, 560}, {616, 10, 56, 56}, {28, 42}}, // y 10.5 goes to 10
    {633, {25, 76, 582, 506}, {557, 9, 51, 51}, {25, 37}},  // 25.32 and 37.98 truncated
    {619, {25, 74, 569, 495}, {545, 9, 50, 50}, {24, 37}},  // 24.76 truncated to 24
};

// Lets GoogleTest print a case as its width instead of raw bytes.
void PrintTo (const EulaLayoutCase& layout, std::ostream* os)
{
    *os << layout.width << " pixels";
}

class EulaLayout : public testing::TestWithParam<EulaLayoutCase>
{
};
} // namespace

// The table fits a unit of a hundredth of the width. At 600 pixels (unit 6) the editor is 4, 12,
// 92 and 80 units, giving 24, 72, 552, 480. The close button is 8 units square, 12 units from the
// right and 1.5 units down, giving 528, 9. The circle is that button shrunk by 2 units on each
// side and stroked a quarter unit wide.
TEST_P (EulaLayout, PlacesChildrenAndDrawsHeadingAndCloseMark)
{
    const auto& expected = GetParam();
    const auto u = unitForWidth (expected.width);
    panel_eula overlay ("licence");
    layOut (overlay, expected.width);

    EXPECT_EQ (overlay.editor->getBounds(), expected.editor);
    EXPECT_EQ (overlay.closeButton->getBounds(), expected.closeButton);

    const auto recorded = recordPaint (overlay);
    // Exactly two text runs are painted: the heading first, then the close mark.
    ASSERT_EQ (recorded->texts.size(), 2u);

    const auto& heading = recorded->texts[0];
    EXPECT_EQ (heading.start(), expected.headingStart);
    EXPECT_FLOAT_EQ (heading.height(), u * 4.0f);
    EXPECT_EQ (heading.colour, colorLight1);

    ASSERT_EQ (recorded->ellipses.size(), 1u);
    const auto& circle = recorded->ellipses[0];
    EXPECT_EQ (circle.area, expected.closeButton.toFloat().reduced (u * 2.0f));
    EXPECT_FLOAT_EQ (circle.size, u * 0.25f);

    const auto& mark = recorded->texts[1];
    EXPECT_FLOAT_EQ (mark.height(), u * 3.0f);
    EXPECT_TRUE (circle.area.contains (mark.start()));
}

INSTANTIATE_TEST_SUITE_P (Widths, EulaLayout, testing::ValuesIn (eulaLayouts),
                          [] (const auto& info) { return std::to_string (info.param.width); });

// Checks a corner, the bottom middle and the left edge of the page, all in dark one.
TEST (EulaOverlay, At600PixelsShowsTheFiguresOfTheLicencePage)
{
    panel_eula overlay ("licence");
    layOut (overlay, 600);

    const auto recorded = recordPaint (overlay);
    ASSERT_EQ (recorded->ellipses.size(), 1u);
    EXPECT_EQ (recorded->ellipses[0].area, juce::Rectangle<float> (540, 21, 24, 24));
    EXPECT_FLOAT_EQ (recorded->ellipses[0].size, 1.5f);
    EXPECT_FLOAT_EQ (recorded->texts[0].height(), 24.0f);
    EXPECT_FLOAT_EQ (recorded->texts[1].height(), 18.0f);

    const auto image = overlay.createComponentSnapshot (overlay.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (2, 2), colorDark1);
    EXPECT_EQ (image.getPixelAt (300, 590), colorDark1);
    EXPECT_EQ (image.getPixelAt (10, 300), colorDark1);
}

// The editor keeps a fixed 14-pixel font and stays editable. Its outline colours equal the page
// background, so no frame shows.
TEST (EulaOverlay, EditorIsAnEditableWrappingViewWithoutVisibleOutline)
{
    panel_eula overlay ("line one\nline two");

    const auto& editor = *overlay.editor;
    EXPECT_EQ (editor.getText(), "line one\nline two");
    EXPECT_TRUE (editor.isMultiLine());
    EXPECT_FALSE (editor.isReadOnly());
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 14.0f);
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), colorLight2);
    EXPECT_EQ (editor.findColour (juce::TextEditor::outlineColourId), colorDark1);
    EXPECT_EQ (editor.findColour (juce::TextEditor::focusedOutlineColourId), colorDark1);

    // The close button lies above the editor and is drawn by the overlay alone.
    EXPECT_EQ (overlay.getIndexOfChildComponent (overlay.editor.get()), 0);
    EXPECT_EQ (overlay.getIndexOfChildComponent (overlay.closeButton.get()), 1);
    EXPECT_EQ (overlay.closeButton->getName(), "X");
    EXPECT_EQ (overlay.closeButton->getAlpha(), 0.0f);
    EXPECT_TRUE (overlay.closeButton->isVisible());

    // The editor's text size does not follow the unit.
    layOut (overlay, 700);
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 14.0f);
}

TEST (EulaOverlay, LongLinesWrapToTheEditorWidth)
{
    // 400 copies of "word " give 2000 characters. Wrapping must keep every line inside the editor
    // and spread the text over more than ten 14-pixel lines.
    panel_eula overlay (juce::String::repeatedString ("word ", 400));
    layOut (overlay, 600);

    EXPECT_LE (overlay.editor->getTextWidth(), overlay.editor->getWidth());
    EXPECT_GT (overlay.editor->getTextHeight(), 10 * 14);
}

TEST (EulaOverlay, LicenceAndTypedTextAreDrawnInTheLightGrey)
{
    // A look-and-feel whose own text colour is red shows any text that does not use the overlay's grey.
    juce::LookAndFeel_V4 redText;
    redText.setColour (juce::TextEditor::textColourId, juce::Colours::red);
    redText.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);

    panel_eula overlay ("MMMM HHHH");
    overlay.setLookAndFeel (&redText);
    layOut (overlay, 600);
    overlay.editor->moveCaretToEnd();
    overlay.editor->insertTextAtCaret (" WWWW typed");
    EXPECT_EQ (overlay.editor->getText(), "MMMM HHHH WWWW typed");

    const auto image = overlay.editor->createComponentSnapshot (overlay.editor->getLocalBounds());
    int textPixels = 0;
    int foreignPixels = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            // Pixels with red below 40 count as the black background and are skipped.
            if (pixel.getRed() < 40)
                continue;

            ++textPixels;
            // A blend of black and AAA6A6 keeps green and blue at 166/170 of red.
            const auto grey = pixel.getRed() * 166 / 170;

            // For red 100 the grey is 97, so green and blue must both lie within 94 to 100; a pure
            // red pixel fails.
            if (std::abs (pixel.getGreen() - grey) > 3 || std::abs (pixel.getBlue() - grey) > 3)
                ++foreignPixels;
        }
    }

    EXPECT_GT (textPixels, 50);
    EXPECT_EQ (foreignPixels, 0);
    // Resets the overlay's look-and-feel before the test ends.
    overlay.setLookAndFeel (nullptr);
}

TEST (EulaOverlay, ChangesInOneOverlayLeaveTheLicenceForTheNext)
{
    // Copies the licence text first so it can be compared after the first overlay is gone.
    const auto licence = kv_eula;
    ASSERT_TRUE (licence.isNotEmpty());

    {
        // Inserts text at the start and deletes characters 100 to 200, so the editor's text must
        // differ from the licence.
        panel_eula first (kv_eula);
        first.editor->setCaretPosition (0);
        first.editor->insertTextAtCaret ("typed ");
        first.editor->setHighlightedRegion ({100, 200});
        first.editor->insertTextAtCaret ({});
        EXPECT_NE (first.editor->getText(), licence);
    }

    // Both the shared licence string and a second overlay's editor still hold the original text.
    EXPECT_EQ (kv_eula, licence);
    panel_eula next (kv_eula);
    EXPECT_EQ (next.editor->getText(), licence);
}

TEST (EulaOverlay, CloseMarkIsHalfGreyUntilHovered)
{
    panel_eula overlay ("licence");
    layOut (overlay, 600);

    const auto resting = recordPaint (overlay);
    EXPECT_EQ (resting->ellipses[0].colour, colorLight2.withAlpha (0.5f));
    EXPECT_EQ (resting->texts[1].colour, colorLight2.withAlpha (0.5f));

    // The hover part needs a display the pointer can be driven on; the test stops here without
    // one.
    ASSERT_TRUE (PointerDriver::onPrivateDisplay());

    PointerDriver pointer (overlay);
    pointer.moveOver (*overlay.closeButton);
    const auto hovered = recordPaint (overlay);
    EXPECT_EQ (hovered->ellipses[0].colour, colorLight2);
    EXPECT_EQ (hovered->texts[1].colour, colorLight2);

    // Over the editor the mark is back at half strength.
    pointer.moveOver (*overlay.editor);
    EXPECT_EQ (recordPaint (overlay)->ellipses[0].colour, colorLight2.withAlpha (0.5f));
}
