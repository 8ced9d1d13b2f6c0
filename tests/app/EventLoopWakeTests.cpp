// Before Xlib's headers, whose macros would otherwise replace names in the test framework's.
#include <gtest/gtest.h>

#include "app/EventLoopWake.h"
#include "app/FrameworkDisplay.h"
#include "tests/app/MessageLoop.h"
#include "tests/support/PointerDriver.h"

#include <poll.h>

namespace
{
class PressCounter : public juce::Component
{
public:
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::white);
        ++paints;
    }
    int presses = 0;
    int paints = 0;
};

::Window handleOf (juce::Component& window)
{
    return (::Window) (juce::pointer_sized_uint)window.getPeer()->getNativeHandle();
}

// Nothing more is on its way to the framework: no bytes unread on its connection, no paint whose
// completion the server has still to report. Events may already wait in Xlib's queue: the
// framework's own requests while it shows and paints leave some there.
bool nothingOnItsWay (::Window window)
{
    auto* display = frameworkDisplay();
    pollfd connection{ConnectionNumber (display), POLLIN, 0};
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return ::poll (&connection, 1, 0) == 0 &&
           juce::XWindowSystem::getInstance()->getNumPaintsPendingForWindow (window) == 0;
}

// Another client clicks the window; the framework's connection then waits for an answer to a
// request of its own, as it does while it paints, and so reads the click into Xlib's queue.
void leaveClickInXlibsQueue (::Window window)
{
    auto* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    XEvent click{};
    click.xbutton.window = window;
    click.xbutton.root = DefaultRootWindow (other);
    click.xbutton.x = click.xbutton.y = 10;
    click.xbutton.button = Button1;
    click.xbutton.same_screen = True;
    click.xbutton.type = ButtonPress;
    XSendEvent (other, window, True, ButtonPressMask, &click);
    click.xbutton.type = ButtonRelease;
    click.xbutton.state = Button1Mask;
    XSendEvent (other, window, True, ButtonReleaseMask, &click);
    XSync (other, False);
    XCloseDisplay (other);

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XSync (frameworkDisplay(), False);
}

// What the server tells another client of the window: that it is shown and exposed.
class ShownWatcher
{
public:
    explicit ShownWatcher (::Window windowIn) : display (XOpenDisplay (nullptr)), window (windowIn)
    {
        XSelectInput (display, window, StructureNotifyMask | ExposureMask);
        XSync (display, False);
    }
    ~ShownWatcher() { XCloseDisplay (display); }

    bool shownAndExposed()
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            mapped = mapped || event.type == MapNotify;
            exposed = exposed || event.type == Expose;
        }
        return mapped && exposed;
    }

    ::Display* display;
    ::Window window;
    bool mapped = false, exposed = false;
};
} // namespace

TEST (EventLoopWake, AClickLeftInXlibsQueueIsAnswered)
{
    ASSERT_TRUE (PointerDriver::onPrivateDisplay());
    ignoreXErrorsAsTheApplicationDoes();
    PressCounter window;
    window.setBounds (0, 0, 100, 100);
    window.addToDesktop (0);
    const auto handle = handleOf (window);
    ShownWatcher watcher (handle);
    window.setVisible (true);

    // Shown, and painted for all it was told, so that nothing more comes from the server that would
    // wake the framework.
    ASSERT_TRUE (runMessagesUntil (
        [&]
        {
            const auto paints = window.paints;
            window.getPeer()->performAnyPendingRepaintsNow();
            return watcher.shownAndExposed() && paints > 0 && window.paints == paints &&
                   nothingOnItsWay (handle);
        }))
        << "mapped " << watcher.mapped << ", exposed " << watcher.exposed << ", painted " << window.paints
        << " time(s)";

    const auto queuedBefore = XEventsQueued (frameworkDisplay(), QueuedAlready);
    leaveClickInXlibsQueue (handle);
    ASSERT_GT (XEventsQueued (frameworkDisplay(), QueuedAlready), queuedBefore);

    // The framework alone waits for the server's next word, which may never come.
    runReadyMessages();
    ASSERT_EQ (window.presses, 0) << "the framework answered the click by itself: the test shows nothing";

    EventLoopWake wake (window);
    EXPECT_TRUE (runMessagesUntil ([&] { return window.presses > 0; }))
        << "the click left in the queue was not answered";
    EXPECT_EQ (window.presses, 1);

    window.removeFromDesktop();
}
