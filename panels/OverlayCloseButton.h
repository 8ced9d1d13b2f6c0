#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The close button both overlays have at their top right: where it stands and its mark.
struct OverlayCloseButton
{
    static juce::Rectangle<int> area (float layoutUnit);

    // A circle with an X in it, brighter while the pointer is over the button.
    static void draw (juce::Graphics&, const juce::Button&, float layoutUnit);
};
