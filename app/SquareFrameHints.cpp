/*
 * Keeps the main window square on a second X connection of its own, which listens for property
 * changes on that window. When the size hints or the Motif hints change, it writes back the
 * square's limits and the resize function and handle. watch opens the connection on first use and
 * points it at the peer's native window; the framework's event loop calls readEvents whenever the
 * connection turns readable. stop closes the connection.
 */
#include "app/SquareFrameHints.h"

#include <algorithm>
#include <array>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// The Motif hints as window managers read them: flags, functions, decorations, input mode, status.
constexpr long motifFunctionsFlag = 1, motifDecorationsFlag = 2;
constexpr long motifResizeFunction = 2, motifResizeHandleDecoration = 4;
constexpr int motifHintCount = 5;
} // namespace

struct SquareFrameHints::Connection
{
    // When the display does not open, the connection stays inert: follow returns at once, and no
    // callback is registered.
    Connection() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        motifHints = XInternAtom (display, "_MOTIF_WM_HINTS", False);
        juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this] (int) { readEvents(); });
    }

    ~Connection()
    {
        if (display == nullptr)
            return;
        // Stops the server's notifications before the callback is unregistered and the connection
        // is closed.
        release();
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
        XCloseDisplay (display);
    }

    void follow (::Window newWindow, int newSmallest, int newLargest)
    {
        if (display == nullptr)
            return;

        // The new limits are stored before any restore, so the restores below write them.
        const bool limitsChanged = newSmallest != smallest || newLargest != largest;
        smallest = newSmallest;
        largest = newLargest;

        if (newWindow != window)
        {
            release();
            window = newWindow;
            // Only property notifications are asked for, so they are the only events this
            // connection receives for the window.
            XSelectInput (display, window, PropertyChangeMask);
            restoreResizableFrame();
            restoreSizeHints();
        }
        else if (limitsChanged)
        {
            restoreSizeHints();
        }
    }

    void release()
    {
        if (window != 0)
            XSelectInput (display, window, NoEventMask);
        window = 0;
        // Flushed so that the deselection reaches the server now rather than with the next
        // request.
        XFlush (display);
    }

    void readEvents()
    {
        bool sizeHintsChanged = false, motifHintsChanged = false;
        // Drains every queued event, including any that are still arriving for a window already
        // released.
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type != PropertyNotify || event.xproperty.window != window)
                continue;
            // The flags gather a whole batch, so each restore runs at most once however many
            // notifications came.
            sizeHintsChanged |= event.xproperty.atom == XA_WM_NORMAL_HINTS;
            motifHintsChanged |= event.xproperty.atom == motifHints;
        }

        // After release no window is followed, so the events are read and thrown away.
        if (window == 0)
            return;
        if (motifHintsChanged)
            restoreResizableFrame();
        if (sizeHintsChanged)
            restoreSizeHints();
    }

    // Keeps what else the hints say, such as the position and size the program asked for.
    void restoreSizeHints()
    {
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints (display, window, &hints, &supplied) == 0)
            hints = {};

        const long wanted = PMinSize | PMaxSize | PAspect;
        // Our own XSetWMNormalHints triggers a WM_NORMAL_HINTS notification; without this check
        // each write would cause another without end.
        if ((hints.flags & wanted) == wanted && hints.min_width == smallest && hints.min_height == smallest &&
            hints.max_width == largest && hints.max_height == largest && hints.min_aspect.x == 1 &&
            hints.min_aspect.y == 1 && hints.max_aspect.x == 1 && hints.max_aspect.y == 1)
            return;

        hints.flags |= wanted;
        hints.min_width = hints.min_height = smallest;
        hints.max_width = hints.max_height = largest;
        hints.min_aspect.x = hints.min_aspect.y = 1;
        hints.max_aspect.x = hints.max_aspect.y = 1;
        XSetWMNormalHints (display, window, &hints);
        XFlush (display);
    }

    // The framework asks for the resize function only where the desktop draws no border
    // of its own, so a frame with the desktop's title bar would not offer it.
    void restoreResizableFrame()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, window, motifHints, 0, motifHintCount, False, AnyPropertyType, &type,
                                &format, &count, &remaining, &data) != Success ||
            data == nullptr)
            return;

        std::array<long, motifHintCount> values{};
        // Used only when all five items came as 32-bit values, which Xlib hands back as longs.
        const bool complete = format == 32 && count == (unsigned long)motifHintCount;
        if (complete)
            std::copy_n (reinterpret_cast<long*> (data), motifHintCount, values.begin());
        XFree (data);

        if (!complete)
            return;

        auto updated = values;
        // Only fields the flags mark as used are changed: with flags 2 (decorations only), the
        // decorations gain the resize handle (4) and the functions stay as they were.
        if ((values[0] & motifFunctionsFlag) != 0)
            updated[1] |= motifResizeFunction;
        if ((values[0] & motifDecorationsFlag) != 0)
            updated[2] |= motifResizeHandleDecoration;
        // Nothing is written when nothing changed, which also stops the notification from our own
        // write from looping.
        if (updated[1] == values[1] && updated[2] == values[2])
            return;

        XChangeProperty (display, window, motifHints, motifHints, 32, PropModeReplace,
                         reinterpret_cast<unsigned char*> (updated.data()), motifHintCount);
        XFlush (display);
    }

    Display* display = nullptr;
    Atom motifHints = None;
    ::Window window = 0;
    int smallest = 1;
    int largest = 32768;
};

SquareFrameHints::SquareFrameHints() = default;

SquareFrameHints::~SquareFrameHints() = default;

void SquareFrameHints::watch (juce::ComponentPeer* peer, int smallestSide, int largestSide)
{
    const auto window = peer != nullptr ? (::Window) (juce::pointer_sized_uint)peer->getNativeHandle() : 0;
    // A peer without a native window closes the connection altogether.
    if (window == 0)
    {
        stop();
        return;
    }

    // Opened on first use and kept while the window changes.
    if (connection == nullptr)
        connection = std::make_unique<Connection>();
    connection->follow (window, smallestSide, largestSide);
}

void SquareFrameHints::stop()
{
    connection.reset();
}
