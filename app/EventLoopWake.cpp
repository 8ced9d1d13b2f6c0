#include "app/EventLoopWake.h"

#include "app/FrameworkDisplay.h"

// Events sent to a window with no event mask go to the client that made it. The framework
// knows no such window and drops the event after its read has emptied the queue.
EventLoopWake::EventLoopWake (juce::Component& window) : frameClock (&window, [this] { wakeIfEventsWait(); })
{
    withFrameworkDisplay (
        [this] (::Display* display)
        {
            wakeWindow = XCreateWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, CopyFromParent,
                                        InputOnly, CopyFromParent, 0, nullptr);
            wakeAtom = XInternAtom (display, "KV_INSTALLER_WAKE", False);
        });
}

EventLoopWake::~EventLoopWake()
{
    if (wakeWindow == 0)
        return;
    withFrameworkDisplay (
        [this] (::Display* display)
        {
            XDestroyWindow (display, wakeWindow);
            XFlush (display);
        });
}

// Counting what is already queued reads nothing from the connection and asks the server nothing.
void EventLoopWake::wakeIfEventsWait()
{
    if (wakeWindow == 0)
        return;
    withFrameworkDisplay (
        [this] (::Display* display)
        {
            if (XEventsQueued (display, QueuedAlready) == 0)
                return;

            XEvent wake{};
            wake.xclient.type = ClientMessage;
            wake.xclient.window = wakeWindow;
            wake.xclient.message_type = wakeAtom;
            wake.xclient.format = 32;
            XSendEvent (display, wakeWindow, False, NoEventMask, &wake);
            XFlush (display);
        });
}
