#include "app/SquareFrame.h"

#include "app/FrameworkDisplay.h"

#include <algorithm>
#include <array>
#include <cmath>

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

// The square window and its limits in the X server's pixels, for the framework's writes of its
// size hints, and the writer the framework had before.
::Window squareWindow = 0;
int squareSmallest = 1, squareLargest = 32767;
using HintsWriter = decltype (juce::X11Symbols::xSetWMNormalHints);
HintsWriter previousWriter = nullptr;

// Keeps what else the hints say, such as the position and size the framework asks for.
void addSquareLimits (XSizeHints& hints)
{
    hints.flags |= PMinSize | PMaxSize | PAspect;
    hints.min_width = hints.min_height = squareSmallest;
    hints.max_width = hints.max_height = squareLargest;
    hints.min_aspect.x = hints.min_aspect.y = 1;
    hints.max_aspect.x = hints.max_aspect.y = 1;
}

// The framework rewrites the hints without the limits whenever it moves, resizes or paints the
// window; hints put back afterwards would leave a moment in which the window manager reads its.
void writeSizeHints (Display* display, ::Window window, XSizeHints* hints)
{
    if (window != squareWindow || hints == nullptr)
    {
        previousWriter (display, window, hints);
        return;
    }
    auto square = *hints;
    addSquareLimits (square);
    previousWriter (display, window, &square);
}

void keepSquareSizeHints (Display* display, ::Window window, int smallest, int largest)
{
    squareWindow = window;
    squareSmallest = smallest;
    squareLargest = largest;
    auto& writer = juce::X11Symbols::getInstance()->xSetWMNormalHints;
    if (writer != writeSizeHints)
    {
        previousWriter = writer;
        writer = writeSizeHints;
    }

    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints (display, window, &hints, &supplied) == 0)
        hints = {};
    writeSizeHints (display, window, &hints);
}

void stopSquareSizeHints()
{
    squareWindow = 0;
    auto* symbols = juce::X11Symbols::getInstanceWithoutCreating();
    if (symbols != nullptr && symbols->xSetWMNormalHints == writeSizeHints)
        symbols->xSetWMNormalHints = previousWriter;
}

// The server's pixels to one of the framework's: the desktop's scale and the program's own.
double physicalScale (const juce::ComponentPeer& peer)
{
    return peer.getPlatformScaleFactor() * juce::Desktop::getInstance().getGlobalScaleFactor();
}

// The X protocol's window sizes fit in 16 bits; the framework's "no limit" is far larger.
int physicalPixels (int side, double scale)
{
    return (int)juce::jlimit (1.0, 32767.0, std::round (side * scale));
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

SquareFrame::~SquareFrame()
{
    stopSquareSizeHints();
}

// The native window is made once, with its final size and place: until the window manager has
// applied an earlier request, the framework may read it back as the window's size and ask again.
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

// The frame is known only once the window is shown; a tiled or maximised window stays where it
// is. Only from the timer, as the framework drops new bounds while it handles a configure event,
// and only after the first paint, at which the framework asks again for the place it last read.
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
    if (handle == 0)
        return;

    const auto scale = physicalScale (*peer);
    const auto smallest = physicalPixels (smallestSide(), scale);
    const auto largest = physicalPixels (largestAllowedSide(), scale);
    if (handle == describedWindow && smallest == squareSmallest && largest == squareLargest)
        return;

    withFrameworkDisplay (
        [&] (::Display* display)
        {
            if (handle != describedWindow)
                offerResizableFrame (display, (::Window)handle);
            describedWindow = handle;
            keepSquareSizeHints (display, (::Window)handle, smallest, largest);
        });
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

// Asked of the window manager alone: the framework would lay the screen out for the size at once,
// and a tiling window manager that refuses it would leave clicks landing at the wrong places.
void SquareFrame::askForSide (int side)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || frameworkDisplay() == nullptr)
    {
        window.setSize (side, side);
        return;
    }

    const auto physical = (unsigned int)physicalPixels (side, physicalScale (*peer));
    const auto handle = (::Window) (juce::pointer_sized_uint)peer->getNativeHandle();
    withFrameworkDisplay (
        [&] (::Display* display)
        {
            XResizeWindow (display, handle, physical, physical);
            XFlush (display);
        });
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
