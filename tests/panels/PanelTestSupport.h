#pragma once

#include <cstdlib>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace juce::detail
{
// The framework has no public way to run queued messages when modal loops are off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

// Runs the messages already queued, such as the click that Button::triggerClick posts.
inline void runQueuedMessages()
{
    for (int i = 0; i < 1000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// The pixel width the installer screen has when it hands this unit to an overlay.
inline float unitForWidth (int width)
{
    return (float)width * 0.01f;
}

// Lays an overlay out the way its owner does: unit first, then bounds, then on top.
template <typename Overlay> void layOut (Overlay& overlay, int width)
{
    overlay.layoutUnit = unitForWidth (width);
    overlay.setBounds (0, 0, width, width);
    overlay.setAlwaysOnTop (true);
}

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
template <typename Overlay> std::unique_ptr<PaintRecorder> recordPaint (Overlay& overlay)
{
    auto recorder = std::make_unique<PaintRecorder> (juce::Image (
        juce::Image::ARGB, juce::jmax (1, overlay.getWidth()), juce::jmax (1, overlay.getHeight()), true));
    juce::Graphics g (*recorder);
    overlay.paint (g);
    return recorder;
}

// A parent that notes the modifier-key reports passed up to it.
class RecordingParent : public juce::Component
{
public:
    void modifierKeysChanged (const juce::ModifierKeys& modifiers) override
    {
        ++reports;
        last = modifiers;
    }

    int reports = 0;
    juce::ModifierKeys last;
};

// Every component below the given one, at any depth.
inline void collectDescendants (juce::Component& parent, std::vector<juce::Component*>& result)
{
    for (auto* child : parent.getChildren())
    {
        result.push_back (child);
        collectDescendants (*child, result);
    }
}

void ignoreXErrorsAsTheApplicationDoes();

// Puts a component on the display and moves the pointer over its children. isMouseOver asks the
// display where the pointer is, so hover can only be shown with a display (this binary starts an
// X server of its own, see PrivateDisplay.cpp).
class PointerDriver
{
public:
    static bool hasDisplay() { return !juce::Desktop::getInstance().getDisplays().displays.isEmpty(); }

    explicit PointerDriver (juce::Component& topIn) : top (topIn)
    {
        ignoreXErrorsAsTheApplicationDoes();
        top.setTopLeftPosition (0, 0);
        top.addToDesktop (0);
        top.setVisible (true);
    }

    ~PointerDriver()
    {
        moveTo (top.getLocalBounds().getBottomRight() - juce::Point<int> (2, 2));
        top.removeFromDesktop();
    }

    // Moves the pointer to the centre of a child, optionally with the left button held.
    void moveOver (juce::Component& target, bool buttonDown = false)
    {
        moveTo (top.getLocalPoint (&target, target.getLocalBounds().getCentre()), buttonDown);
    }

    void moveTo (juce::Point<int> local, bool buttonDown = false)
    {
        auto* peer = top.getPeer();
        const auto screen = top.localPointToGlobal (local);
        juce::Desktop::setMousePosition (screen);
        const auto modifiers =
            buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (screen.toFloat()), modifiers,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

private:
    juce::Component& top;
};

inline juce::Colour over (juce::Colour background, juce::Colour fill)
{
    return background.overlaidWith (fill);
}

// Whether two opaque colours differ by at most the tolerance in every channel.
inline bool closeTo (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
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
