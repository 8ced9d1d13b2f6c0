#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps the program and its window together. A window manager starting at the same moment as
// the program may drop the request to show the window, which then never appears, so the
// request is repeated until the window has been seen on the screen. The framework takes no
// notice when another client, such as a session manager or a panel, destroys the window, so
// the window is looked for now and then; and when the X server goes away the framework lets
// Xlib end the process without a word.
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

    bool shouldShowAgain (bool unmapped);

    juce::Component& window;
    std::function<void()> whenGone;
    bool seenOnScreen = false;
    int unshownLooks = 0;

    JUCE_DECLARE_NON_COPYABLE (WindowPresence)
};
