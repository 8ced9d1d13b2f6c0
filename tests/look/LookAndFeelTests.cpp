/*
 * Checks the custom look-and-feel used by the installer screen: which of its two embedded
 * typefaces each font request gets, which palette colours it sets and which it leaves at the dark
 * scheme, the popup-menu and combo-box fonts, and how it places text in a combo box and draws one.
 * Most tests build their own look-and-feel through the fixture. Tests that let the framework
 * resolve a typeface install it as the default first. One subclass shows that text placement goes
 * through the overridable combo-box font. Drawing is checked on offscreen images, pixel by pixel.
 */
#include <gtest/gtest.h>

#include "look/LookAndFeel.h"
#include "look/Palette.h"
#include "look/SystemFontConfiguration.h"

namespace
{
class LookAndFeelTest : public ::testing::Test
{
protected:
    // Each test gets a fresh instance. The only state shared between tests is the typeface cache
    // and the default look-and-feel, which the derived fixture sets and resets.
    CustomLookAndFeel lookAndFeel;
};

// Makes the look-and-feel the default one, as the installer screen does, for tests that
// let the framework resolve a font's typeface. The typeface cache is keyed by name and
// style only, so faces cached under an earlier default have to go.
class DefaultLookAndFeelTest : public LookAndFeelTest
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    void TearDown() override
    {
        // Removing the default and clearing the cache again keeps a face resolved against this
        // instance, which dies with the fixture, from reaching later tests.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }
};

// Reads a font file from the staged build directory and makes a typeface from its bytes. It gives
// null when the file can't be read, which the caller's assertions report as a failure.
juce::Typeface::Ptr loadStagedFont (const char* fileName)
{
    juce::MemoryBlock data;
    if (!juce::File (KV_STAGED_DIR).getChildFile (fileName).loadFileAsData (data))
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}
} // namespace

// Only index 1 gives the semibold face; 0, 2 and -1 all give the regular one. The comparison is by
// pointer, so repeated calls must return the very same typeface object.
TEST_F (LookAndFeelTest, GetFontGivesSemiboldOnlyForOne)
{
    const auto regular = lookAndFeel.getFont (0);
    const auto semibold = lookAndFeel.getFont (1);
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (semibold, nullptr);
    EXPECT_NE (regular, semibold);

    const struct
    {
        int which;
        juce::Typeface* expected;
    } cases[] = {{1, semibold.get()}, {0, regular.get()}, {2, regular.get()}, {-1, regular.get()}};

    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.getFont (c.which).get(), c.expected) << c.which;
}

// Compares name and style with typefaces built straight from the staged font files. The last check
// keeps the two faces from collapsing to one style.
TEST_F (LookAndFeelTest, TypefacesComeFromTheEmbeddedFonts)
{
    const auto stagedRegular = loadStagedFont ("SF-Pro-Rounded-Regular.otf");
    const auto stagedSemibold = loadStagedFont ("SF-Pro-Rounded-Semibold.otf");
    ASSERT_NE (stagedRegular, nullptr);
    ASSERT_NE (stagedSemibold, nullptr);

    const auto regular = lookAndFeel.getFont (0);
    const auto semibold = lookAndFeel.getFont (1);

    EXPECT_EQ (regular->getName(), stagedRegular->getName());
    EXPECT_EQ (regular->getStyle(), stagedRegular->getStyle());
    EXPECT_EQ (semibold->getName(), stagedSemibold->getName());
    EXPECT_EQ (semibold->getStyle(), stagedSemibold->getStyle());
    EXPECT_NE (regular->getStyle(), semibold->getStyle());
}

// getTypefaceForFont ignores size, style flags and family. Plain, bold, italic, an unrelated
// family and even the semibold face's own name and style all map to the regular face.
TEST_F (LookAndFeelTest, EveryFontGetsTheRegularTypeface)
{
    const auto regular = lookAndFeel.getFont (0);

    const struct
    {
        const char* what;
        juce::Font font;
    } cases[] = {
        {"plain", juce::Font (juce::FontOptions (14.0f))},
        {"bold", juce::Font (juce::FontOptions (20.0f, juce::Font::bold))},
        {"italic", juce::Font (juce::FontOptions (20.0f, juce::Font::italic))},
        {"other family", juce::Font (juce::FontOptions ("DejaVu Serif", 12.0f, juce::Font::plain))},
        {"semibold's own family and style",
         juce::Font (juce::FontOptions (lookAndFeel.getFont (1)->getName(),
                                        lookAndFeel.getFont (1)->getStyle(), 16.0f))},
    };

    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.getTypefaceForFont (c.font), regular) << c.what;
}

// With this look-and-feel as the default, a font built without a typeface (bold at 18 pixels) and
// the popup-menu font both end up with the regular face.
TEST_F (DefaultLookAndFeelTest, FontsWithoutATypefaceResolveToTheRegularFace)
{
    const auto regular = lookAndFeel.getFont (0);

    EXPECT_EQ (juce::Font (juce::FontOptions (18.0f, juce::Font::bold)).getTypefacePtr(), regular);
    EXPECT_EQ (lookAndFeel.getPopupMenuFont().getTypefacePtr(), regular);
}

// The program's texts never lack a character of the embedded faces, so shaping them reads nothing
// of the system's font configuration; a character the faces lack still finds a system face.
TEST_F (LookAndFeelTest, SystemFontsAreReadOnlyForACharacterTheFacesLack)
{
    // readBefore guards the first check, since an earlier test in the same process may already
    // have read the configuration.
    const juce::Font font (juce::FontOptions (lookAndFeel.getFont (0)));
    const bool readBefore = SystemFontConfiguration::isRead();

    juce::GlyphArrangement text;
    text.addLineOfText (font, juce::String::fromUTF8 ("LICENSE AGREEMENT \xc2\xa9 2026 Korvane"), 0.0f, 0.0f);
    if (!readBefore)
        EXPECT_FALSE (SystemFontConfiguration::isRead());

    const auto zhe = juce::String::fromUTF8 ("\xd0\x96"); // Cyrillic, which the embedded faces lack
    // A character missing from the embedded faces forces a fallback search, which must read the
    // configuration and come back with another face.
    const auto fallback = font.findSuitableFontForText (zhe);
    EXPECT_TRUE (SystemFontConfiguration::isRead());
    EXPECT_NE (fallback.getTypefacePtr(), font.getTypefacePtr()) << "no system face with " << zhe;
}

TEST_F (LookAndFeelTest, SetsThePaletteColours)
{
    const struct
    {
        int id;
        juce::Colour expected;
    } cases[] = {
        {juce::PopupMenu::backgroundColourId, colorDark1},
        {juce::PopupMenu::highlightedBackgroundColourId, colorHighlight1.withAlpha (0.5f)},
        {juce::PopupMenu::textColourId, colorLight1},
        {juce::PopupMenu::highlightedTextColourId, colorLight1},
        {juce::AlertWindow::backgroundColourId, colorDark1},
        {juce::AlertWindow::textColourId, colorLight2},
        {juce::PropertyComponent::labelTextColourId, colorHighlight1.withAlpha (0.5f)},
        {juce::ScrollBar::thumbColourId, colorLight2},
        {juce::ResizableWindow::backgroundColourId, colorDark1},
        {juce::TextEditor::backgroundColourId, colorDark1},
        {juce::ListBox::backgroundColourId, colorDark1},
        {juce::TextButton::buttonColourId, colorDark1},
        {juce::Label::textColourId, colorLight1},
    };

    // ARGB values are compared so that a mismatch prints as a number, and the colour id is printed
    // in hex.
    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.findColour (c.id).getARGB(), c.expected.getARGB())
            << "colour id 0x" << std::hex << c.id;

    // The half-transparent highlight is the palette colour with its alpha changed, not darkened.
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId).withAlpha (1.0f),
               colorHighlight1);
}

TEST_F (LookAndFeelTest, OtherColoursKeepTheDarkScheme)
{
    juce::LookAndFeel_V4 base;

    // The custom class sets none of these ids, so they must equal a plain LookAndFeel_V4, whose
    // default scheme is the dark one.
    for (const auto id : {(int)juce::TextEditor::highlightColourId, (int)juce::TextEditor::textColourId,
                          (int)juce::ComboBox::backgroundColourId, (int)juce::ScrollBar::trackColourId})
        EXPECT_EQ (lookAndFeel.findColour (id), base.findColour (id)) << "colour id 0x" << std::hex << id;
}

TEST_F (LookAndFeelTest, PopupMenuFontIsLargePlainAndSpaced)
{
    const auto font = lookAndFeel.getPopupMenuFont();

    // Expects height 30, plain, no horizontal squeeze and a kerning factor of 0.1.
    EXPECT_FLOAT_EQ (font.getHeight(), 30.0f);
    EXPECT_EQ (font.getStyleFlags(), juce::Font::plain);
    EXPECT_FLOAT_EQ (font.getHorizontalScale(), 1.0f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.1f);

    // The same font that the framework's default constructor gives, sized and styled the same way.
    JUCE_BEGIN_IGNORE_DEPRECATION_WARNINGS
    juce::Font expected;
    JUCE_END_IGNORE_DEPRECATION_WARNINGS
    expected.setSizeAndStyle (30.0f, juce::Font::plain, 1.0f, 0.1f);
    EXPECT_TRUE (font == expected);
    // The metrics kind gets its own check beside font equality.
    EXPECT_EQ (font.getMetricsKind(), expected.getMetricsKind());
}

namespace
{
// Draws into a transparent ARGB image the size of the box, with the arrow button given as the
// square at the right end. For a 100 by 20 box that square is x 80, y 0, 20 by 20.
juce::Image drawComboBoxImage (CustomLookAndFeel& lookAndFeel, juce::ComboBox& box, bool pressed)
{
    juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
    juce::Graphics g (image);
    lookAndFeel.drawComboBox (g, box.getWidth(), box.getHeight(), pressed, box.getWidth() - box.getHeight(),
                              0, box.getHeight(), box.getHeight(), box);
    return image;
}
} // namespace

// At height 20 the rounding radius is 10, so (0,0), (1,1) and the other corner points stay fully
// transparent. The middle row, the top and bottom edges at mid width, and x 92 inside the arrow
// square all hold exactly dark two.
TEST_F (LookAndFeelTest, ComboBoxIsAPillInDarkTwo)
{
    juce::ComboBox box;
    box.setSize (100, 20);

    const auto image = drawComboBoxImage (lookAndFeel, box, false);

    // Corners lie outside the half-height rounding; the arrow's area is filled like the rest.
    for (const auto& p : {juce::Point<int> (0, 0), {1, 1}, {99, 0}, {0, 19}, {99, 19}, {98, 18}})
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();

    for (const auto& p : {juce::Point<int> (50, 10), {10, 0}, {50, 19}, {1, 10}, {98, 10}, {92, 10}})
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), colorDark2.getARGB()) << p.toString();
}

// All 2000 pixels must match between the unpressed and pressed drawings. ASSERT stops at the first
// difference, so a failure prints one coordinate.
TEST_F (LookAndFeelTest, PressedComboBoxLooksTheSame)
{
    juce::ComboBox box;
    box.setSize (100, 20);

    const auto normal = drawComboBoxImage (lookAndFeel, box, false);
    const auto pressed = drawComboBoxImage (lookAndFeel, box, true);

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (normal.getPixelAt (x, y), pressed.getPixelAt (x, y)) << x << ", " << y;
}

// Heights 20, 30, 7 and 40 give 14, 21, 4.9 and 28 pixels, always plain. The last check pins the
// 20-pixel case to 14, the size the label test below relies on.
TEST_F (LookAndFeelTest, ComboBoxFontIsSevenTenthsOfTheHeight)
{
    juce::ComboBox box;

    for (const auto height : {20, 30, 7, 40})
    {
        box.setSize (100, height);
        const auto font = lookAndFeel.getComboBoxFont (box);

        EXPECT_FLOAT_EQ (font.getHeight(), (float)height * 0.7f) << height;
        EXPECT_EQ (font.getStyleFlags(), juce::Font::plain) << height;
    }

    box.setSize (100, 20);
    EXPECT_FLOAT_EQ (lookAndFeel.getComboBoxFont (box).getHeight(), 14.0f);
}

// For a 100 by 20 box the label gets x and y of 1, the full width of 100 and a height of 18. It is
// centred, takes the combo-box font at 14 pixels, and keeps its text.
TEST_F (LookAndFeelTest, ComboBoxTextFillsTheBoxCentred)
{
    juce::ComboBox box;
    box.setSize (100, 20);
    juce::Label label;
    label.setText ("Veltrin 2", juce::dontSendNotification);

    lookAndFeel.positionComboBoxText (box, label);

    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, 100, 18));
    EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f);
    EXPECT_TRUE (label.getFont() == lookAndFeel.getComboBoxFont (box));
    EXPECT_EQ (label.getText(), "Veltrin 2");
}

namespace
{
// A further look-and-feel with its own combo-box font: placing the text must pick it up.
class LargerComboFont : public CustomLookAndFeel
{
public:
    // Returns a 25-pixel font whatever the box, so a label height of 25 can only come from this
    // override.
    juce::Font getComboBoxFont (juce::ComboBox&) override { return juce::Font (juce::FontOptions (25.0f)); }
};
} // namespace

// Uses no fixture, since the subclass replaces the look-and-feel under test.
TEST (LookAndFeelSubclass, ComboBoxTextUsesTheOverriddenFont)
{
    LargerComboFont lookAndFeel;
    juce::ComboBox box;
    box.setSize (100, 20);
    juce::Label label;

    lookAndFeel.positionComboBoxText (box, label);

    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 25.0f);
}
