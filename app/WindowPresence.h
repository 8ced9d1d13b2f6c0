#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

// Ends the program with its window. The framework takes no notice when another client, such
// as a session manager or a panel, destroys the window, so the window is looked for now and
// then; and when the X server goes away the framework lets Xlib end the process without a word.
class WindowPresence : private juce::Timer
{
public:
    // Calls whenGone on the message thread once the window no longer exists; a run under
    // way on the message thread finishes first.
    WindowPresence (juce::Component& window, std::function<void()> whenGone);
    ~WindowPresence() override;

    // Says on stderr that the display was lost, before Xlib ends the process.
    static void reportLostDisplay();

private:
    void timerCallback() override;

    juce::Component& window;
    std::function<void()> whenGone;

    JUCE_DECLARE_NON_COPYABLE (WindowPresence)
};
