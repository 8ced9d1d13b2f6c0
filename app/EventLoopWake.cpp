// The framework's own X connection is reached through its window system, declared only with Xlib's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/EventLoopWake.h"

#include "app/FrameworkDisplay.h"

namespace
{
// Short enough that a click left in the queue is answered as if at once.
constexpr int lookMilliseconds = 40;
} // namespace

// Events sent to a window with no event mask go to the client that made it. The framework
// knows no such window and drops the event after its read has emptied the queue.
EventLoopWake::EventLoopWake()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    wakeWindow = XCreateWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, CopyFromParent,
                                InputOnly, CopyFromParent, 0, nullptr);
    wakeAtom = XInternAtom (display, "KV_INSTALLER_WAKE", False);
    startTimer (lookMilliseconds);
}

EventLoopWake::~EventLoopWake()
{
    stopTimer();
    auto* display = frameworkDisplay();
    if (display == nullptr || wakeWindow == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XDestroyWindow (display, wakeWindow);
    XFlush (display);
}

void EventLoopWake::timerCallback()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (XEventsQueued (display, QueuedAlready) == 0)
        return;

    XEvent wake{};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = wakeWindow;
    wake.xclient.message_type = wakeAtom;
    wake.xclient.format = 32;
    XSendEvent (display, wakeWindow, False, NoEventMask, &wake);
    XFlush (display);
}
