#pragma once

#include "tests/support/PrivateDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

void ignoreXErrorsAsTheApplicationDoes();

// Puts a component on the display and moves the pointer over its children. isMouseOver asks the
// display where the pointer is, so hover can only be shown with a display: a binary that uses this
// starts an X server of its own (PrivateDisplay.cpp), and a test asserts that it has it before it
// makes a driver.
class PointerDriver
{
public:
    static testing::AssertionResult onPrivateDisplay()
    {
        if (const auto problem = privateDisplayProblem(); !problem.empty())
            return testing::AssertionFailure() << "no X server of its own: " << problem;
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return testing::AssertionFailure() << "the framework found no display on its X server";
        return testing::AssertionSuccess();
    }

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
