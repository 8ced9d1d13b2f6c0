// How long a click on EULA takes to show the licence, against a click on SUPPORT, which shows
// its overlay at once. Each is timed inside the program from the click on its button to the end
// of the first paint that shows the overlay; closing is timed from the click on the close mark
// to the end of the first paint without it. The two overlays are opened in turn, so that a busy
// machine weighs on both alike.
//
//   overlay_open_bench [rounds]
//
// Needs an X display (run_overlay_open_bench starts one with xvfb-run).
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "installer/MainComponent.h"
#include "panels/panel_eula.h"
#include "panels/panel_support.h"

namespace juce::detail
{
// The framework has no public way to run queued messages when modal loops are off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
using Clock = std::chrono::steady_clock;

// A home folder of its own, so that the screen's settings file lands there.
class Home
{
public:
    Home()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("overlay-open-home", "");
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~Home() { folder.deleteRecursively(); }

private:
    juce::File folder;
};

// The installer screen on the display, noting when each of its paints ends.
class ScreenWindow : public juce::Component
{
public:
    ScreenWindow()
    {
        addAndMakeVisible (screen);
        setSize (600, 600);
    }

    void resized() override { screen.setBounds (getLocalBounds()); }

    // Called once the screen and every overlay on it have been painted into the frame.
    void paintOverChildren (juce::Graphics&) override
    {
        lastPaintEnd = Clock::now();
        ++paints;
    }

    MainComponent screen;
    Clock::time_point lastPaintEnd;
    int paints = 0;
};

template <typename Condition> bool waitFor (Condition condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds (60);
    while (!condition())
    {
        if (Clock::now() > deadline)
            return false;
        juce::detail::dispatchNextMessageOnSystemQueue (false);
    }
    return true;
}

juce::Component* findChild (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return child;
    return nullptr;
}

template <typename Overlay> Overlay* shownOverlay (juce::Component& screen)
{
    for (auto* child : screen.getChildren())
        if (auto* overlay = dynamic_cast<Overlay*> (child))
            return overlay;
    return nullptr;
}

void sendPointer (ScreenWindow& window, juce::Point<int> local, bool buttonDown)
{
    auto* peer = window.getPeer();
    const auto modifiers =
        buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local.toFloat(), modifiers,
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

// Clicks the centre of the target and returns the milliseconds until the end of the first
// paint after which the condition holds.
template <typename Condition>
double timeClick (ScreenWindow& window, juce::Component& target, Condition shown)
{
    const auto centre = window.getLocalPoint (&target, target.getLocalBounds().getCentre());
    sendPointer (window, centre, false);
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }

    const auto paintsBefore = window.paints;
    const auto clicked = Clock::now();
    sendPointer (window, centre, true);
    sendPointer (window, centre, false);

    if (!waitFor ([&] { return window.paints > paintsBefore && shown(); }))
    {
        std::fprintf (stderr, "no paint showing the result of the click within 60 s\n");
        std::exit (1);
    }
    return std::chrono::duration<double, std::milli> (window.lastPaintEnd - clicked).count();
}

template <typename Overlay> double openOverlay (ScreenWindow& window, const char* buttonName)
{
    auto* button = findChild (window.screen, buttonName);
    return timeClick (window, *button, [&] { return shownOverlay<Overlay> (window.screen) != nullptr; });
}

template <typename Overlay> double closeOverlay (ScreenWindow& window)
{
    auto* overlay = shownOverlay<Overlay> (window.screen);
    auto* closeMark = findChild (*overlay, "X");
    return timeClick (window, *closeMark, [&] { return shownOverlay<Overlay> (window.screen) == nullptr; });
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void printRow (const char* what, const std::vector<double>& times)
{
    std::printf ("  %-22s median %8.1f ms   first %8.1f ms   max %8.1f ms\n", what, median (times),
                 times.front(), *std::max_element (times.begin(), times.end()));
}
} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 15;

    Home home;
    juce::ScopedJuceInitialiser_GUI juce;
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::fprintf (stderr, "no X display\n");
        return 1;
    }
    // A program that is no JUCE application gets Xlib's handler, which ends the process at the
    // first refused request; the installer ignores them.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    {
        ScreenWindow window;
        window.setTopLeftPosition (0, 0);
        window.addToDesktop (0);
        window.setVisible (true);
        if (!waitFor ([&] { return window.paints > 0; }))
            return 1;

        std::vector<double> support, eula, closing;
        for (int i = 0; i < rounds; ++i)
        {
            support.push_back (openOverlay<panel_support> (window, "SUPPORT"));
            closing.push_back (closeOverlay<panel_support> (window));
            eula.push_back (openOverlay<panel_eula> (window, "EULA"));
            closing.push_back (closeOverlay<panel_eula> (window));
        }

        std::printf ("click to end of the first paint showing the result, %d rounds:\n", rounds);
        printRow ("SUPPORT", support);
        printRow ("EULA", eula);
        printRow ("closing either overlay", closing);
        std::printf ("ratio EULA / SUPPORT: %.2f (goal: at most 1.50)\n", median (eula) / median (support));

        window.removeFromDesktop();
    }
    return 0;
}
