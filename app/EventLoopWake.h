#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework reads X events only when the display connection turns readable. Each request
// that waits for an answer (its own, while it paints, and ours) reads every event the server
// has sent by then into Xlib's queue, where they wait unseen until the server next sends
// something: a click made just then would not be answered at all. So the queue is looked at on
// each tick of the window's frame clock, which the framework runs anyway, and events left in it
// wake the framework with an event sent to ourselves.
class EventLoopWake
{
public:
    explicit EventLoopWake (juce::Component& window);
    ~EventLoopWake();

private:
    void wakeIfEventsWait();

    unsigned long wakeWindow = 0;
    unsigned long wakeAtom = 0;
    juce::VBlankAttachment frameClock;

    JUCE_DECLARE_NON_COPYABLE (EventLoopWake)
};
