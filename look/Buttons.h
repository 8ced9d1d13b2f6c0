#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "look/Palette.h"

// Every button of the program is transparent: it takes clicks, hover and presses while its
// owner's paint draws it, and its name is what the owner's handlers tell it apart by.
inline std::unique_ptr<juce::TextButton>
makeInvisibleButton (juce::Component& owner, const juce::String& name, juce::Button::Listener& listener)
{
    auto button = std::make_unique<juce::TextButton>();
    owner.addAndMakeVisible (*button);
    button->setName (name);
    button->setAlpha (0.0f);
    // Nothing shows which button holds the keyboard focus, so none takes it, and a click on one
    // leaves the focus where it was (in the licence's editor, say): keys must not act on a button
    // the user cannot see is chosen.
    button->setWantsKeyboardFocus (false);
    button->setMouseClickGrabsKeyboardFocus (false);
    button->addListener (&listener);
    return button;
}

// Fill of every button drawn as an icon on a plate: the extras, INSTALL and the support
// overlay's links; pressed wins over hovered. A copy of its own in each source, like the palette colours it returns.
static inline juce::Colour iconButtonFill (const juce::Button& button)
{
    if (button.isMouseButtonDown (false))
        return colorHighlight1;
    return colorLight2.withAlpha (button.isMouseOver (false) ? 0.75f : 0.5f);
}
