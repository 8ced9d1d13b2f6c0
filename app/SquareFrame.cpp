// The framework's own X connection is reached through its window system, declared only with Xlib's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/SquareFrame.h"

#include "app/FrameworkDisplay.h"

#include <algorithm>
#include <array>

namespace
{
// The Motif hints as window managers read them: flags, functions, decorations, input mode, status.
constexpr long motifFunctionsFlag = 1, motifDecorationsFlag = 2;
constexpr long motifResizeFunction = 2, motifResizeHandleDecoration = 4;
constexpr int motifHintCount = 5;

// A window manager may put its frame around the window a good while after the start on a busy
// machine, and may give the window a size that is not square at first, which is squared after
// the event; the centring waits for both, but not for ever.
constexpr int framePollMilliseconds = 50;
constexpr int framePollLimit = 600, squarePollLimit = 40;

// The square window and its limits, for the framework's writes of its size hints.
::Window squareWindow = 0;
int squareSmallest = 1, squareLargest = 32768;

// Keeps what else the hints say, such as the position and size the framework asks for.
void addSquareLimits (XSizeHints& hints)
{
    hints.flags |= PMinSize | PMaxSize | PAspect;
    hints.min_width = hints.min_height = squareSmallest;
    hints.max_width = hints.max_height = squareLargest;
    hints.min_aspect.x = hints.min_aspect.y = 1;
    hints.max_aspect.x = hints.max_aspect.y = 1;
}

// The framework replaces the size hints, without the square's limits, whenever it moves or
// resizes the window, and it does so also from its painting, where no callback follows. Any
// hints put back afterwards leave a moment in which the window manager may read and apply the
// framework's; so every write of the framework passes through here and already says it all.
void writeSizeHints (Display* display, ::Window window, XSizeHints* hints)
{
    if (window != squareWindow || hints == nullptr)
    {
        XSetWMNormalHints (display, window, hints);
        return;
    }
    auto square = *hints;
    addSquareLimits (square);
    XSetWMNormalHints (display, window, &square);
}

void keepSquareSizeHints (Display* display, ::Window window, int smallest, int largest)
{
    squareWindow = window;
    squareSmallest = smallest;
    squareLargest = largest;
    juce::X11Symbols::getInstance()->xSetWMNormalHints = writeSizeHints;

    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints (display, window, &hints, &supplied) == 0)
        hints = {};
    writeSizeHints (display, window, &hints);
}

// The framework writes these once, when it makes the window.
void offerResizableFrame (Display* display, ::Window window)
{
    const auto motifHints = XInternAtom (display, "_MOTIF_WM_HINTS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, window, motifHints, 0, motifHintCount, False, AnyPropertyType, &type,
                            &format, &count, &remaining, &data) != Success ||
        data == nullptr)
        return;

    std::array<long, motifHintCount> values{};
    const bool complete = format == 32 && count == (unsigned long)motifHintCount;
    if (complete)
        std::copy_n (reinterpret_cast<long*> (data), motifHintCount, values.begin());
    XFree (data);

    if (!complete)
        return;

    auto updated = values;
    if ((values[0] & motifFunctionsFlag) != 0)
        updated[1] |= motifResizeFunction;
    if ((values[0] & motifDecorationsFlag) != 0)
        updated[2] |= motifResizeHandleDecoration;
    if (updated[1] == values[1] && updated[2] == values[2])
        return;

    XChangeProperty (display, window, motifHints, motifHints, 32, PropModeReplace,
                     reinterpret_cast<unsigned char*> (updated.data()), motifHintCount);
}

bool hasFrame (const juce::ComponentPeer::OptionalBorderSize& frame)
{
    return frame && (frame->getTopAndBottom() > 0 || frame->getLeftAndRight() > 0);
}
} // namespace

SquareFrame::SquareFrame (juce::ResizableWindow& windowToKeep) : window (windowToKeep) {}

SquareFrame::~SquareFrame() = default;

// The native window is made only here, once, with the size and place it is to have: a
// window manager applies the program's requests to configure its window in its own time, and
// until it has, the framework, reading the window's geometry back at each of its events, takes
// whatever size was asked for before as the window's own and may ask for it again. A window
// made small and then enlarged could so be left at its first, smallest size.
void SquareFrame::showCentred()
{
    const auto area = workArea();
    const auto side = juce::jlimit (smallestSide(), largestAllowedSide(),
                                    juce::jmin (window.getWidth(), area.getWidth(), area.getHeight()));
    window.setBounds (juce::Rectangle<int> (side, side).withCentre (area.getCentre()));
    window.addToDesktop();
    describeToWindowManager();
    window.setVisible (true);

    waitingForFrame = true;
    framePolls = squarePolls = 0;
    startTimer (framePollMilliseconds);
}

void SquareFrame::windowMoved()
{
    describeToWindowManager();
}

// A window manager keeping the aspect ratio may grow the window to a square that no longer
// fits on the screen; that one is shrunk like any other size.
void SquareFrame::windowResized()
{
    describeToWindowManager();

    if (window.getWidth() == window.getHeight())
    {
        lastSquareSide = window.getWidth();
        if (window.getWidth() <= largestFittingSide())
            return;
    }
    squareLater();
}

void SquareFrame::windowPainted()
{
    painted = true;
}

void SquareFrame::timerCallback()
{
    centreWithFrameOnce();
    if (!waitingForFrame)
    {
        stopTimer();
        return;
    }

    auto* peer = window.getPeer();
    const bool framed = peer != nullptr && hasFrame (peer->getFrameSizeIfPresent());
    if (framed)
        ++squarePolls;
    else
        ++framePolls;
    if (framePolls >= framePollLimit || squarePolls >= squarePollLimit)
        waitingForFrame = false;
}

// The window manager tells of the frame only once the window is shown; a window it has
// tiled or maximised is left where it is. Never called while the framework handles an event
// of the window's configuration, where it would not pass a new size or place on to the window;
// and only once the window has been painted: the framework asks again, at its first painting,
// for the place it last read back, which may still be the one before the centring.
void SquareFrame::centreWithFrameOnce()
{
    auto* peer = window.getPeer();
    if (!waitingForFrame || !painted || peer == nullptr || !window.isShowing())
        return;
    const auto frame = peer->getFrameSizeIfPresent();
    if (!hasFrame (frame) || window.getWidth() != window.getHeight() || window.isFullScreen() ||
        window.isMinimised())
        return;

    waitingForFrame = false;

    const auto area = workArea();
    const auto inside = frame->subtractedFrom (area);
    const auto side = juce::jlimit (smallestSide(), largestAllowedSide(),
                                    juce::jmin (window.getWidth(), inside.getWidth(), inside.getHeight()));
    const auto whole = juce::Rectangle<int> (side + frame->getLeftAndRight(), side + frame->getTopAndBottom())
                           .withCentre (area.getCentre());
    window.setBounds (frame->subtractedFrom (whole));
}

void SquareFrame::describeToWindowManager()
{
    auto* peer = window.getPeer();
    const auto handle = peer != nullptr ? (juce::pointer_sized_uint)peer->getNativeHandle() : 0;
    auto* display = frameworkDisplay();
    if (handle == 0 || display == nullptr)
        return;

    if (handle == describedWindow && smallestSide() == squareSmallest &&
        largestAllowedSide() == squareLargest)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (handle != describedWindow)
        offerResizableFrame (display, (::Window)handle);
    describedWindow = handle;
    keepSquareSizeHints (display, (::Window)handle, smallestSide(), largestAllowedSide());
}

// After the event, while the window manager may still be busy configuring the window.
void SquareFrame::squareLater()
{
    if (squaringPending)
        return;
    squaringPending = true;
    juce::MessageManager::callAsync (
        [this, guard = juce::Component::SafePointer<juce::Component> (&window)]
        {
            if (guard != nullptr)
                makeSquare();
        });
}

void SquareFrame::makeSquare()
{
    squaringPending = false;
    const auto size = window.getBounds().withZeroOrigin();
    const auto side = juce::jlimit (smallestSide(), largestFittingSide(), sideMeant (size));
    if ((size.getWidth() == side && size.getHeight() == side) || window.isMinimised())
        return;

    // A window manager that will not give the window the size asked for would
    // otherwise be asked again and again.
    const auto now = juce::Time::getMillisecondCounter();
    if (size == lastSquaredFrom && now - lastSquaredAt < 1000)
        return;
    lastSquaredFrom = size;
    lastSquaredAt = now;
    askForSide (side);
}

// Asked of the window manager alone: the framework would take the size as the window's own at
// once and lay the screen out for it before the window manager has applied or refused it. A
// tiling window manager refuses it, and the screen, laid out for a size the window never has,
// would take clicks at the wrong places until the framework next read the window's size back.
// The framework follows the size once the window manager has applied it.
void SquareFrame::askForSide (int side)
{
    auto* peer = window.getPeer();
    auto* display = frameworkDisplay();
    if (peer == nullptr || display == nullptr)
    {
        window.setSize (side, side);
        return;
    }

    const auto physical = (unsigned int)juce::roundToInt (side * peer->getPlatformScaleFactor());
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XResizeWindow (display, (::Window) (juce::pointer_sized_uint)peer->getNativeHandle(), physical, physical);
    XFlush (display);
}

// The side that moved further from the last square is the one the user meant.
int SquareFrame::sideMeant (juce::Rectangle<int> size) const
{
    const auto widthChange = std::abs (size.getWidth() - lastSquareSide);
    const auto heightChange = std::abs (size.getHeight() - lastSquareSide);
    return widthChange >= heightChange ? size.getWidth() : size.getHeight();
}

int SquareFrame::smallestSide() const
{
    auto* limits = window.getConstrainer();
    return juce::jmax (limits->getMinimumWidth(), limits->getMinimumHeight());
}

int SquareFrame::largestAllowedSide() const
{
    auto* limits = window.getConstrainer();
    return juce::jmin (limits->getMaximumWidth(), limits->getMaximumHeight());
}

// As large as still fits on the screen with the window's frame around it.
int SquareFrame::largestFittingSide() const
{
    auto area = workArea();
    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            area = frame->subtractedFrom (area);
    return juce::jmax (smallestSide(), juce::jmin (largestAllowedSide(), area.getWidth(), area.getHeight()));
}

juce::Rectangle<int> SquareFrame::workArea() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (auto* display = displays.getDisplayForRect (window.getScreenBounds()))
        return display->userArea;
    if (auto* primary = displays.getPrimaryDisplay())
        return primary->userArea;
    return {largestAllowedSide(), largestAllowedSide()};
}
