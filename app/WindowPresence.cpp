// The framework's own X connection is reached through its window system, declared only with Xlib's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/WindowPresence.h"

#include "app/FrameworkDisplay.h"

#include <cstdio>
#include <cstdlib>

#include "ProjectInfo.h"

namespace
{
constexpr int lookMilliseconds = 250;

// A window manager busy with other windows may take a while to show a new one; the request
// is repeated only after this many looks, and only so many times.
constexpr int looksBeforeShowingAgain = 8, timesShownAgain = 10;

XIOErrorHandler frameworkHandler = nullptr;

// Xlib ends the process once this returns; nothing can be drawn or put away through a connection
// that is gone, so the process ends here at once, as Xlib would, without the clean-up at exit.
int sayDisplayLost (Display* display)
{
    std::fprintf (stderr, "%s: the connection to the X11 display was lost\n", ProjectInfo::projectName);
    std::fflush (stderr);
    if (frameworkHandler != nullptr)
        frameworkHandler (display);
    std::_Exit (1);
}
} // namespace

WindowPresence::WindowPresence (juce::Component& windowToWatch, std::function<void()> onGone)
    : window (windowToWatch), whenGone (std::move (onGone))
{
    startTimer (lookMilliseconds);
}

WindowPresence::~WindowPresence() = default;

void WindowPresence::reportLostDisplay()
{
    const auto previous = XSetIOErrorHandler (sayDisplayLost);
    if (previous != sayDisplayLost)
        frameworkHandler = previous;
}

// The framework's error handler takes the error a missing window causes; the request only fails.
void WindowPresence::timerCallback()
{
    auto* peer = window.getPeer();
    auto* display = frameworkDisplay();
    if (peer == nullptr || display == nullptr)
        return;

    const auto handle = (::Window) (juce::pointer_sized_uint)peer->getNativeHandle();
    XWindowAttributes attributes;
    bool exists = false;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        exists = XGetWindowAttributes (display, handle, &attributes) != 0;
    }
    if (!exists)
    {
        stopTimer();
        whenGone();
        return;
    }

    if (shouldShowAgain (attributes.map_state == IsUnmapped))
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XMapWindow (display, handle);
        XFlush (display);
    }
}

bool WindowPresence::shouldShowAgain (bool unmapped)
{
    if (seenOnScreen || !window.isVisible())
        return false;
    if (!unmapped)
    {
        seenOnScreen = true;
        return false;
    }
    ++unshownLooks;
    return unshownLooks % looksBeforeShowingAgain == 0 &&
           unshownLooks / looksBeforeShowingAgain <= timesShownAgain;
}
