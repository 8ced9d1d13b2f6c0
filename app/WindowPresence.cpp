// The framework's own X connection is reached through its window system, declared only with Xlib's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/WindowPresence.h"

#include <cstdio>

#include "ProjectInfo.h"

namespace
{
constexpr int lookMilliseconds = 250;

XIOErrorHandler frameworkHandler = nullptr;

int sayDisplayLost (Display* display)
{
    std::fprintf (stderr, "%s: the connection to the X11 display was lost\n", ProjectInfo::projectName);
    std::fflush (stderr);
    return frameworkHandler != nullptr ? frameworkHandler (display) : 0;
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
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (peer == nullptr || display == nullptr)
        return;

    XWindowAttributes attributes;
    bool exists = false;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        exists = XGetWindowAttributes (display, (::Window) (juce::pointer_sized_uint)peer->getNativeHandle(),
                                       &attributes) != 0;
    }
    if (exists)
        return;

    stopTimer();
    whenGone();
}
