#pragma once

#include <memory>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "look/Palette.h"

// An embedded SVG image. The icons are drawn black and shown in colorDark2; an image that
// keeps its own colours (the logo, which paint tints, or the warning sign) asks for none.
// Empty when the data is no image. A copy of its own in each source, like the palette colour
// it defaults to.
static inline std::unique_ptr<juce::Drawable> loadIcon (const char* data, int size,
                                                        std::optional<juce::Colour> blackShownAs = colorDark2)
{
    auto icon = juce::Drawable::createFromImageData (data, (size_t)size);

    if (icon != nullptr && blackShownAs.has_value())
        icon->replaceColour (juce::Colours::black, *blackShownAs);

    return icon;
}
