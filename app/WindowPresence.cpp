#include "app/WindowPresence.h"

#include "app/FrameworkDisplay.h"

#include <X11/Xlibint.h>

namespace
{
// A window manager busy with other windows may take a while to show a new one; the request
// is repeated only after this long, and only so many times.
constexpr int showAgainMilliseconds = 2000, mostTimesShownAgain = 10;

::Display* asDisplay (void* connection)
{
    return static_cast<::Display*> (connection);
}

// A window manager that has taken the window says so in WM_STATE, whatever state it chose.
bool takenByWindowManager (::Display* display, ::Window window, Atom windowState)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty (display, window, windowState, 0, 0, False, AnyPropertyType, &type,
                                          &format, &count, &remaining, &data) == Success;
    if (data != nullptr)
        XFree (data);
    return read && type != None;
}
} // namespace

WindowPresence::WindowPresence (juce::Component& windowToWatch, std::function<void()> onGone)
    : juce::ComponentMovementWatcher (&windowToWatch), window (windowToWatch), whenGone (std::move (onGone))
{
}

WindowPresence::~WindowPresence()
{
    stopTimer();
    if (connection == nullptr)
        return;
    auto* display = asDisplay (connection);
    juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));

    // Closed as XCloseDisplay does but for its round trip: the program may be ending because the
    // server no longer answers, and nothing of ours waits for an answer.
    for (int screen = 0; screen < ScreenCount (display); ++screen)
        XFreeGC (display, DefaultGC (display, screen));
    if (display->cursor_font != None)
        XUnloadFont (display, display->cursor_font);
    display->flags |= XlibDisplayClosing;
    XCloseDisplay (display);
}

void WindowPresence::componentPeerChanged()
{
    auto* peer = window.getPeer();
    const auto handle =
        peer != nullptr ? (unsigned long)(juce::pointer_sized_uint)peer->getNativeHandle() : 0;
    if (handle != watched && connect())
        watch (handle);
}

// The same display as the framework's, on a connection that only this object reads, so that
// nothing the framework does can leave its events unread.
bool WindowPresence::connect()
{
    if (connection != nullptr)
        return true;
    auto* framework = frameworkDisplay();
    if (framework == nullptr)
        return false;
    auto* display = XOpenDisplay (XDisplayString (framework));
    if (display == nullptr)
        return false;
    connection = display;
    windowState = XInternAtom (display, "WM_STATE", False);
    juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this] (int) { readEvents(); });
    return true;
}

// The window may have been shown before its events were asked for, so its state is read once.
void WindowPresence::watch (unsigned long handle)
{
    auto* display = asDisplay (connection);
    if (watched != 0)
        XSelectInput (display, watched, NoEventMask);
    watched = handle;
    shownOrTaken = false;
    timesShownAgain = 0;
    stopTimer();
    if (watched == 0)
        return;

    XSelectInput (display, watched, StructureNotifyMask | PropertyChangeMask);
    XWindowAttributes attributes;
    if (XGetWindowAttributes (display, watched, &attributes) == 0)
    {
        windowGone();
        return;
    }
    shownOrTaken = attributes.map_state != IsUnmapped || takenByWindowManager (display, watched, windowState);
    if (!shownOrTaken)
        startTimer (showAgainMilliseconds);
    readEvents();
}

void WindowPresence::readEvents()
{
    // Every event is read, also those of a window no longer watched: one left unread would keep
    // the connection readable and the event loop from ever resting.
    auto* display = asDisplay (connection);
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        if (watched == 0 || event.xany.window != watched)
            continue;
        if (event.type == DestroyNotify)
            windowGone();
        else if (event.type == MapNotify ||
                 (event.type == PropertyNotify && event.xproperty.atom == windowState))
        {
            shownOrTaken = true;
            stopTimer();
        }
    }
}

// A window destroyed with the framework's connection (a client killed) is a lost display, which
// the framework's connection reports when asked; only a window destroyed on its own ends the
// program as if closed.
void WindowPresence::windowGone()
{
    withFrameworkDisplay ([] (::Display* display) { XSync (display, False); });
    watched = 0;
    stopTimer();
    whenGone();
}

void WindowPresence::timerCallback()
{
    if (shownOrTaken || watched == 0 || ++timesShownAgain > mostTimesShownAgain)
    {
        stopTimer();
        return;
    }
    if (!window.isVisible())
        return;
    XMapWindow (asDisplay (connection), watched);
    XFlush (asDisplay (connection));
}
