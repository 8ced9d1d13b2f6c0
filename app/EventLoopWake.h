#pragma once

#include <juce_events/juce_events.h>

// The framework reads X events only when the display connection turns readable. Each request
// that waits for an answer (its own, while it paints, and ours) reads every event the server
// has sent by then into Xlib's queue, where they wait unseen until the server next sends
// something: a click made just then would not be answered at all. So the queue is looked at
// often, and events left in it wake the framework with an event sent to ourselves.
class EventLoopWake : private juce::Timer
{
public:
    EventLoopWake();
    ~EventLoopWake() override;

private:
    void timerCallback() override;

    unsigned long wakeWindow = 0;
    unsigned long wakeAtom = 0;

    JUCE_DECLARE_NON_COPYABLE (EventLoopWake)
};
