#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <map>
#include <vector>

// Paints into an image through the software renderer while noting what was drawn where.
class PaintRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Text
    {
        std::vector<uint16_t> glyphs;
        std::vector<juce::Point<float>> origins; // on the baseline, in the component's pixels
        juce::Font font;
        juce::Colour colour;

        juce::Point<float> start() const { return origins.front(); }
        float height() const { return font.getHeight(); }
    };

    struct Shape
    {
        juce::Rectangle<float> area;
        float size; // line thickness of an outline, corner size of a rounded fill
        juce::Colour colour;
    };

    explicit PaintRecorder (const juce::Image& image) : LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyphs (juce::Span<const uint16_t> glyphs, juce::Span<const juce::Point<float>> positions,
                     const juce::AffineTransform& transform) override
    {
        if (!positions.empty())
        {
            Text text{{glyphs.begin(), glyphs.end()}, {}, getFont(), colour()};

            for (const auto& p : positions)
                text.origins.push_back (p.transformedBy (transform));

            texts.push_back (std::move (text));
        }

        LowLevelGraphicsSoftwareRenderer::drawGlyphs (glyphs, positions, transform);
    }

    void drawEllipse (const juce::Rectangle<float>& area, float thickness) override
    {
        ellipses.push_back ({area, thickness, colour()});
        LowLevelGraphicsSoftwareRenderer::drawEllipse (area, thickness);
    }

    void fillRoundedRectangle (const juce::Rectangle<float>& area, float corner) override
    {
        roundedFills.push_back ({area, corner, colour()});
        LowLevelGraphicsSoftwareRenderer::fillRoundedRectangle (area, corner);
    }

    std::vector<Text> texts;
    std::vector<Shape> ellipses;
    std::vector<Shape> roundedFills;

private:
    juce::Colour colour() { return stack->fillType.colour; }
};

// Calls a component's own paint (not its children's) and records it.
template <typename Painted> std::unique_ptr<PaintRecorder> recordPaint (Painted& component)
{
    auto recorder =
        std::make_unique<PaintRecorder> (juce::Image (juce::Image::ARGB, juce::jmax (1, component.getWidth()),
                                                      juce::jmax (1, component.getHeight()), true));
    juce::Graphics g (*recorder);
    component.paint (g);
    return recorder;
}

// The glyphs that a glyph arrangement draws, with their origins: what paint should have recorded.
inline PaintRecorder::Text glyphsOf (const juce::GlyphArrangement& arrangement,
                                     juce::Point<float> offset = {})
{
    PaintRecorder recorder (juce::Image (juce::Image::ARGB, 1, 1, true));
    juce::Graphics g (recorder);
    arrangement.draw (g, juce::AffineTransform::translation (offset));

    PaintRecorder::Text all{{}, {}, juce::Font (juce::FontOptions{}), {}};

    for (const auto& text : recorder.texts)
    {
        all.glyphs.insert (all.glyphs.end(), text.glyphs.begin(), text.glyphs.end());
        all.origins.insert (all.origins.end(), text.origins.begin(), text.origins.end());
    }

    return all;
}

// The recorded text made of exactly these glyphs, or nothing.
inline const PaintRecorder::Text* findText (const std::vector<PaintRecorder::Text>& texts,
                                            const std::vector<uint16_t>& glyphs)
{
    for (const auto& text : texts)
        if (text.glyphs == glyphs)
            return &text;

    return nullptr;
}

// The characters a recorded text stands for, read back through the glyphs its font gives the
// printable ASCII characters one by one; a glyph of none of them reads as '?'.
inline juce::String charactersOf (const PaintRecorder::Text& text)
{
    std::map<uint16_t, juce::juce_wchar> characters;

    for (juce::juce_wchar c = 32; c < 127; ++c)
    {
        juce::GlyphArrangement single;
        single.addLineOfText (text.font, juce::String::charToString (c), 0.0f, 0.0f);

        if (const auto drawn = glyphsOf (single).glyphs; drawn.size() == 1)
            characters.emplace (drawn.front(), c);
    }

    juce::String result;

    for (auto glyph : text.glyphs)
    {
        const auto found = characters.find (glyph);
        result << juce::String::charToString (found != characters.end() ? found->second : '?');
    }

    return result;
}

// Every recorded text read back as characters, in the order drawn.
inline juce::StringArray drawnStrings (const std::vector<PaintRecorder::Text>& texts)
{
    juce::StringArray strings;

    for (const auto& text : texts)
        strings.add (charactersOf (text));

    return strings;
}

// The first recorded text that reads as the given characters, or nothing.
inline const PaintRecorder::Text* findDrawn (const std::vector<PaintRecorder::Text>& texts,
                                             const juce::String& characters)
{
    for (const auto& text : texts)
        if (charactersOf (text) == characters)
            return &text;

    return nullptr;
}

// What Graphics::drawText puts into a box: the glyphs and where they stand.
inline PaintRecorder::Text textInBox (const juce::Font& font, const juce::String& text,
                                      juce::Rectangle<float> box, juce::Justification justification)
{
    juce::GlyphArrangement arrangement;
    arrangement.addCurtailedLineOfText (font, text, 0.0f, 0.0f, box.getWidth(), true);
    arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), 0.0f, 0.0f, box.getWidth(), box.getHeight(),
                               justification);
    return glyphsOf (arrangement, box.getPosition());
}
