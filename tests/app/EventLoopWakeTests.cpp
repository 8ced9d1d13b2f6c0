#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

// Before Xlib's headers, whose macros would otherwise replace names in the test framework's.
#include <gtest/gtest.h>

#include "app/EventLoopWake.h"
#include "app/FrameworkDisplay.h"
#include "tests/support/PointerDriver.h"

namespace juce::detail
{
// The framework has no public way to run queued messages when modal loops are off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
class PressCounter : public juce::Component
{
public:
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    int presses = 0;
};

// Runs the message loop as the program does, until the condition holds or the time is up.
void runMessagesFor (
    int milliseconds, const std::function<bool()>& done = [] { return false; })
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (juce::Time::getMillisecondCounter() < end && !done())
        if (!juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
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
} // namespace

TEST (EventLoopWake, AClickLeftInXlibsQueueIsAnswered)
{
    ASSERT_TRUE (PointerDriver::onPrivateDisplay());
    ignoreXErrorsAsTheApplicationDoes();
    PressCounter window;
    window.setBounds (0, 0, 100, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    runMessagesFor (500); // shown and painted: nothing more comes from the server
    const auto handle = (::Window) (juce::pointer_sized_uint)window.getPeer()->getNativeHandle();

    leaveClickInXlibsQueue (handle);
    ASSERT_GT (XEventsQueued (frameworkDisplay(), QueuedAlready), 0);

    // The framework alone waits for the server's next word, which may never come.
    runMessagesFor (300);
    EXPECT_EQ (window.presses, 0);

    EventLoopWake wake;
    runMessagesFor (2000, [&] { return window.presses > 0; });
    EXPECT_EQ (window.presses, 1);

    window.removeFromDesktop();
}
