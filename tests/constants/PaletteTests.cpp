/*
 * Checks each named palette colour against its expected ARGB value and full opacity, and that the
 * alpha prefix ff is the text "FF".
 */
#include <gtest/gtest.h>

#include "look/Palette.h"

namespace
{
struct PaletteEntry
{
    const char* name;
    juce::Colour colour;
    juce::uint32 argb;
};

// Two of the colours are built from lower-case hex text; they must parse the same.
const PaletteEntry palette[] = {
    {"colorDark1", colorDark1, 0xff111111},           {"colorDark2", colorDark2, 0xff171717},
    {"colorLight1", colorLight1, 0xfff5f5f5},         {"colorLight2", colorLight2, 0xffaaa6a6},
    {"colorHighlight1", colorHighlight1, 0xff86cf7a}, {"colorHighlight2", colorHighlight2, 0xff0094d8},
    {"colorHighlight3", colorHighlight3, 0xffd3c55f},
};
} // namespace

TEST (Palette, EveryColourHasItsValueAndIsOpaque)
{
    for (const auto& entry : palette)
    {
        // Puts the entry's name on every failure inside this loop, so a wrong colour is named in
        // the output.
        SCOPED_TRACE (entry.name);
        EXPECT_EQ (entry.colour.getARGB(), entry.argb);
        EXPECT_EQ (entry.colour.getAlpha(), 255);
        EXPECT_TRUE (entry.colour.isOpaque());
    }
}

TEST (Palette, AlphaPrefixIsFullOpacity)
{
    EXPECT_EQ (ff, "FF");
}
