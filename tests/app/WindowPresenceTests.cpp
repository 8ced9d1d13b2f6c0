// Before Xlib's headers, whose macros would otherwise replace names in the test framework's.
#include <gtest/gtest.h>

#include "app/FrameworkDisplay.h"
#include "app/WindowPresence.h"
#include "tests/app/MessageLoop.h"
#include "tests/support/PointerDriver.h"

#include <X11/Xutil.h>

namespace
{
// Longer than the window's wait before it asks again to be shown, with room for a busy machine.
constexpr int showAgainWaitMilliseconds = 5000;

::Window handleOf (juce::Component& window)
{
    return (::Window) (juce::pointer_sized_uint)window.getPeer()->getNativeHandle();
}

// A window manager that takes the requests to show a window and does with them what a case says.
class WindowManager
{
public:
    enum class Answer
    {
        dropFirst, // drops the first request, as one still starting up may, and shows the window at the next
        startIconic, // takes the window and leaves it minimised, as a rule may ask
        showThenHide // shows the window, then takes it off the screen, as for another workspace
    };

    explicit WindowManager (Answer answerIn) : display (XOpenDisplay (nullptr)), answer (answerIn)
    {
        XSelectInput (display, DefaultRootWindow (display), SubstructureRedirectMask);
        XSync (display, False);
    }
    ~WindowManager() { XCloseDisplay (display); }

    void readRequests()
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type == MapRequest)
                take (event.xmaprequest.window);
        }
    }

    bool shown (::Window window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    ::Display* display;
    Answer answer;
    int requests = 0;

private:
    void take (::Window window)
    {
        ++requests;
        if (answer == Answer::dropFirst && requests == 1)
            return;
        if (answer == Answer::startIconic)
        {
            setState (window, IconicState);
            return;
        }
        setState (window, NormalState);
        XMapWindow (display, window);
        if (answer == Answer::showThenHide)
            XUnmapWindow (display, window);
        XFlush (display);
    }

    void setState (::Window window, long state)
    {
        const auto wmState = XInternAtom (display, "WM_STATE", False);
        const long values[2] = {state, None};
        XChangeProperty (display, window, wmState, wmState, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (values), 2);
        XFlush (display);
    }
};

struct Shown
{
    std::unique_ptr<juce::Component> window = std::make_unique<juce::Component>();
    bool gone = false;
    std::unique_ptr<WindowPresence> presence =
        std::make_unique<WindowPresence> (*window, [this] { gone = true; });

    Shown()
    {
        ignoreXErrorsAsTheApplicationDoes();
        window->setBounds (0, 0, 100, 100);
        window->addToDesktop (0);
        window->setVisible (true);
    }
    ~Shown()
    {
        presence = nullptr;
        window = nullptr;
    }
};
} // namespace

TEST (WindowPresence, AWindowDestroyedByAnotherClientEndsThePresence)
{
    ASSERT_TRUE (PointerDriver::onPrivateDisplay());
    Shown shown;
    auto* other = XOpenDisplay (nullptr);
    XDestroyWindow (other, handleOf (*shown.window));
    XSync (other, False);
    XCloseDisplay (other);

    EXPECT_TRUE (runMessagesUntil ([&] { return shown.gone; })) << "the window's end went unnoticed";
}

TEST (WindowPresence, ARequestToShowThatAWindowManagerDroppedIsRepeated)
{
    ASSERT_TRUE (PointerDriver::onPrivateDisplay());
    WindowManager manager (WindowManager::Answer::dropFirst);
    Shown shown;
    const auto window = handleOf (*shown.window);

    EXPECT_TRUE (runMessagesUntil (
        [&]
        {
            manager.readRequests();
            return manager.shown (window);
        }))
        << "the window asked " << manager.requests << " time(s) to be shown, and is not";
    EXPECT_FALSE (shown.gone);
}

// What the window manager decided for a window it took is never undone.
TEST (WindowPresence, AWindowTheWindowManagerTookIsNotShownAgain)
{
    ASSERT_TRUE (PointerDriver::onPrivateDisplay());
    const std::pair<WindowManager::Answer, const char*> cases[] = {
        {WindowManager::Answer::startIconic, "started minimised"},
        {WindowManager::Answer::showThenHide, "shown, then taken off the screen"}};
    for (const auto& [answer, what] : cases)
    {
        WindowManager manager (answer);
        Shown shown;
        const auto window = handleOf (*shown.window);

        ASSERT_TRUE (runMessagesUntil (
            [&]
            {
                manager.readRequests();
                return manager.requests > 0;
            }))
            << what << ": no request to show the window";
        runMessagesFor (showAgainWaitMilliseconds);
        manager.readRequests();
        EXPECT_EQ (manager.requests, 1) << what << ": the window asked again to be shown";
        EXPECT_FALSE (manager.shown (window)) << what << ": the window is shown again";
    }
}
