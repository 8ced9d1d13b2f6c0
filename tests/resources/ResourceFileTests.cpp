/*
 * Checks the embedded resources by their bytes and by loading them through JUCE. The fonts must be
 * CFF OpenType with the expected OS/2 weight classes, and the image must be a 1024 by 1024, 8-bit,
 * RGBA, non-interlaced PNG. Each SVG must declare the listed viewBox and, where given, a matching
 * width and height. Each SVG must also paint only the listed colours. Small big-endian readers
 * pull header fields straight from the blobs, and collectInks walks a parsed drawable's component
 * tree to gather its colours. The svgCases table feeds both SVG tests.
 */
#include "ResourceTestSupport.h"
#include "look/Palette.h"
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <set>
#include <vector>

namespace
{
uint16_t readBigEndian16 (const char* p)
{
    // Each byte is cast to uint8_t first so a byte of 0x80 or more in a signed char does not
    // sign-extend; bytes 0x01 0x90 give 0x0190, which is 400.
    return uint16_t ((uint8_t (p[0]) << 8) | uint8_t (p[1]));
}

uint32_t readBigEndian32 (const char* p)
{
    // The first 16-bit half becomes the high half, so bytes 00 00 04 00 give 1024.
    return (uint32_t (readBigEndian16 (p)) << 16) | readBigEndian16 (p + 2);
}

// The usWeightClass of an OpenType font's OS/2 table, or -1 when there is none.
int weightClassOf (const char* font, int size)
{
    // In the sfnt header, numTables is at byte 4, and the 16-byte table records start at byte 12.
    const int tableCount = readBigEndian16 (font + 4);
    // The bound stops before any record that would run past the data; a size of 44 allows records
    // at 12 and 28 only.
    for (int i = 0; i < tableCount && 12 + 16 * (i + 1) <= size; ++i)
    {
        const char* record = font + 12 + 16 * i;
        const auto offset = readBigEndian32 (record + 8);
        // A record holds its tag at bytes 0 to 3 and its table offset at 8 to 11; usWeightClass
        // sits at bytes 4 and 5 of the OS/2 table, hence offset + 6.
        if (std::memcmp (record, "OS/2", 4) == 0 && offset + 6 <= uint32_t (size))
            return readBigEndian16 (font + offset + 4);
    }
    // Reached when no OS/2 record lies within the data, so the test's 400 or 600 cannot match.
    return -1;
}

TEST (ResourceFiles, FontsAreCffOpenTypeInTwoWeights)
{
    struct Case
    {
        const char* name;
        const char* data;
        int size;
        int weightClass;
    };
    const Case cases[] = {
        {"regular", BinaryData::SFProRoundedRegular_otf, BinaryData::SFProRoundedRegular_otfSize, 400},
        {"semibold", BinaryData::SFProRoundedSemibold_otf, BinaryData::SFProRoundedSemibold_otfSize, 600},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Guards the header reads in weightClassOf and the four-byte tag compare below.
        ASSERT_GT (c.size, 12);
        // An OpenType file whose first four bytes are OTTO carries CFF outlines rather than
        // TrueType glyphs.
        EXPECT_EQ (std::memcmp (c.data, "OTTO", 4), 0);
        EXPECT_EQ (weightClassOf (c.data, c.size), c.weightClass);
        // createSystemTypefaceFor yields a null pointer when JUCE cannot load the data.
        EXPECT_NE (juce::Typeface::createSystemTypefaceFor (c.data, size_t (c.size)), nullptr);
    }
}

TEST (ResourceFiles, ImageIsA1024SquareRgbaPng)
{
    const char* png = BinaryData::kv_orsik_png;
    // 33 bytes is the 8-byte signature plus the IHDR chunk: 4 length, 4 type, 13 data, 4 CRC.
    ASSERT_GT (BinaryData::kv_orsik_pngSize, 33);
    EXPECT_EQ (std::memcmp (png, "\x89PNG\r\n\x1a\n", 8), 0);
    // The chunk length occupies bytes 8 to 11, so the type is at 12, width at 16, height at 20,
    // then bit depth, colour type, compression, filter and interlace at 24 to 28.
    EXPECT_EQ (std::memcmp (png + 12, "IHDR", 4), 0);
    EXPECT_EQ (readBigEndian32 (png + 16), 1024u);
    EXPECT_EQ (readBigEndian32 (png + 20), 1024u);
    EXPECT_EQ (png[24], 8) << "bit depth";
    EXPECT_EQ (png[25], 6) << "colour type RGBA";
    EXPECT_EQ (png[28], 0) << "interlace";

    // Decoding the whole image confirms that JUCE reads it, not just that the header is well
    // formed.
    const auto image = juce::ImageFileFormat::loadFrom (png, size_t (BinaryData::kv_orsik_pngSize));
    EXPECT_EQ (image.getWidth(), 1024);
    EXPECT_EQ (image.getHeight(), 1024);
}

// One SVG resource and what it must declare and paint; a null width skips the width and height
// check.
struct SvgCase
{
    const char* name;
    const char* data;
    int size;
    const char* viewBox;
    const char* width;
    std::vector<juce::uint32> inks; // the colours it paints with, in ascending order
};

// ARGB values; black is the exact colour the inking test swaps for the palette's.
constexpr juce::uint32 black = 0xff000000, nearBlack = 0xff1d1d1b, white = 0xffffffff;

// Stringises the symbol for the trace name and pastes Size onto it, so a resource the header lacks
// fails to compile.
#define KV_SVG(symbol, viewBox, width, ...)                                                                  \
    SvgCase                                                                                                  \
    {                                                                                                        \
#symbol, BinaryData::symbol, BinaryData::symbol##Size, viewBox, width, __VA_ARGS__                   \
    }

// Ink lists must be ascending to match inksOf; 0xff28c937 and 0xffffaa00 both sort before white.
const SvgCase svgCases[] = {
    KV_SVG (icon_aax_svg, "0 0 32 32", nullptr, {black}),
    KV_SVG (icon_auv2_svg, "0 0 32 32", nullptr, {black}),
    KV_SVG (icon_auv3_svg, "0 0 32 32", nullptr, {black}),
    KV_SVG (icon_clap_svg, "0 0 32 32", nullptr, {black}),
    KV_SVG (icon_lv2_svg, "0 0 32 32", nullptr, {black}),
    KV_SVG (icon_vst3_svg, "0 0 32 32", nullptr, {black}),
    KV_SVG (icon_discord_svg, "0 0 256 256", "256", {black}),
    KV_SVG (icon_eula_svg, "0 0 256 256", "256", {black}),
    KV_SVG (icon_help_svg, "0 0 256 256", "256", {black}),
    KV_SVG (icon_install_svg, "0 0 256 256", "256", {black}),
    KV_SVG (icon_manual_svg, "0 0 256 256", "256", {black}),
    KV_SVG (icon_web_svg, "0 0 256 256", "256", {black}),
    KV_SVG (icon_mail_svg, "0 0 256 256", "256", {nearBlack}),
    KV_SVG (icon_success_svg, "0 0 256 256", "256", {0xff28c937, white}),
    KV_SVG (icon_warning_svg, "0 0 256 256", "256", {0xffffaa00, white}),
    KV_SVG (logo_korvane_svg, "0 0 1000 131", "100%", {black}),
};

#undef KV_SVG

// The colours a drawable actually paints: visible fills and visible outlines.
void collectInks (const juce::Component& component, std::set<juce::uint32>& inks)
{
    // Only shapes carry fills and strokes; any other component contributes only through its
    // children.
    if (auto* shape = dynamic_cast<const juce::DrawableShape*> (&component))
    {
        if (!shape->getFill().isInvisible())
            inks.insert (shape->getFill().colour.getARGB());
        // A stroke counts only when it has thickness and a visible fill, so a zero-width outline
        // adds no colour.
        if (shape->getStrokeType().getStrokeThickness() > 0 && !shape->getStrokeFill().isInvisible())
            inks.insert (shape->getStrokeFill().colour.getARGB());
    }
    // Recurses through every descendant, so nested groups are covered.
    for (auto* child : component.getChildren())
        collectInks (*child, inks);
}

std::vector<juce::uint32> inksOf (const juce::Drawable& drawable)
{
    std::set<juce::uint32> inks;
    collectInks (drawable, inks);
    // The set drops repeats across shapes and yields ascending order, which is what the expected
    // lists use.
    return {inks.begin(), inks.end()};
}

TEST (ResourceFiles, SvgsDeclareTheirViewBoxes)
{
    for (const auto& c : svgCases)
    {
        SCOPED_TRACE (c.name);
        // The length is passed explicitly, so parsing does not depend on the zero byte after the
        // blob; parseXML returns null on malformed text.
        const auto svg = juce::parseXML (juce::String::fromUTF8 (c.data, c.size));
        ASSERT_NE (svg, nullptr);
        EXPECT_TRUE (svg->hasTagName ("svg"));
        EXPECT_EQ (svg->getStringAttribute ("viewBox"), c.viewBox);
        // The 32-unit icons have a null width and so skip this check.
        if (c.width != nullptr)
        {
            EXPECT_EQ (svg->getStringAttribute ("width"), c.width);
            // Every sized icon is square, so height is checked against the same string as width.
            EXPECT_EQ (svg->getStringAttribute ("height"), c.width);
        }
    }
}

// What the installer does with each icon: parse it, and swap exact black for the
// palette's ink. The mail icon's near-black must come through unchanged.
TEST (ResourceFiles, SvgsLoadAsDrawablesInkedAsTheInstallerExpects)
{
    for (const auto& c : svgCases)
    {
        SCOPED_TRACE (c.name);
        auto drawable = juce::Drawable::createFromImageData (c.data, size_t (c.size));
        ASSERT_NE (drawable, nullptr);
        // An SVG that parses but draws nothing would have empty bounds.
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());
        EXPECT_EQ (inksOf (*drawable), c.inks);

        // Only colours exactly equal to black are replaced, so nearBlack in the mail icon must
        // survive.
        drawable->replaceColour (juce::Colours::black, colorDark2);
        auto recoloured = c.inks;
        // The expected list goes through the same swap and is then re-sorted, because colorDark2
        // may sort differently from black.
        std::replace (recoloured.begin(), recoloured.end(), black, colorDark2.getARGB());
        std::sort (recoloured.begin(), recoloured.end());
        EXPECT_EQ (inksOf (*drawable), recoloured);
    }
}
} // namespace
