#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps the program and its window together. The framework takes no notice when another
// client, such as a session manager or a panel, destroys the window, so a small connection of
// our own hears of the window's end from the server. A window manager starting at the same
// moment as the program may drop the request to show the window, which then never appears; the
// request is repeated until the window has been shown or a window manager has taken it. What a
// window manager decides for a window it has taken, minimised or on another workspace, stays.
class WindowPresence : private juce::ComponentMovementWatcher, private juce::Timer
{
public:
    // Calls whenGone on the message thread once the window no longer exists; a run under
    // way on the message thread finishes first.
    WindowPresence (juce::Component& window, std::function<void()> whenGone);
    ~WindowPresence() override;

private:
    void componentMovedOrResized (bool, bool) override {}
    void componentVisibilityChanged() override {}
    void componentPeerChanged() override;
    void timerCallback() override;

    bool connect();
    void watch (unsigned long handle);
    void readEvents();
    void windowGone();

    juce::Component& window;
    std::function<void()> whenGone;
    void* connection = nullptr;
    unsigned long watched = 0;
    unsigned long windowState = 0;
    bool shownOrTaken = false;
    int timesShownAgain = 0;

    JUCE_DECLARE_NON_COPYABLE (WindowPresence)
};
