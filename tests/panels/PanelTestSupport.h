#pragma once

#include "tests/support/PaintRecorder.h"
#include "tests/support/PointerDriver.h"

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

