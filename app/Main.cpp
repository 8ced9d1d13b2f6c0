/*
 * Starts the installer only when StartConditions reports no problem; otherwise it prints that
 * problem on stderr and ends with status 1 before the framework starts. The framework then calls
 * initialise, which sets the parts up in a fixed order: the display check, the end signals, the
 * window, the lost-display report, the event-loop wake and the stray-children watch. shutdown
 * destroys them in reverse. The window squares and centres itself through SquareFrame, and its
 * close button, like WindowPresence, quits through systemRequestedQuit.
 */
#include <cstdio>

#include <juce_gui_extra/juce_gui_extra.h>

#include "ProjectInfo.h"
#include "app/EndSignals.h"
#include "app/EventLoopWake.h"
#include "app/SquareFrame.h"
#include "app/StartConditions.h"
#include "app/StrayChildren.h"
#include "app/WindowPresence.h"
#include "installer/MainComponent.h"

class kv_installerApplication : public juce::JUCEApplication
{
public:
    kv_installerApplication() = default;
    ~kv_installerApplication() override = default;

    const juce::String getApplicationName() override { return ProjectInfo::projectName; }
    const juce::String getApplicationVersion() override { return ProjectInfo::versionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // quitOnEndSignals needs the framework's display connection and message loop, so nothing
        // is set up when the display does not open.
        if (!StartConditions::frameworkDisplayOpens())
            return;
        quitOnEndSignals();
        mainWindow = std::make_unique<MainWindow> (getApplicationName());
        // After the window is made, since the framework sets its own I/O error handler once it has
        // its connection, and that handler would replace one set earlier.
        reportLostDisplay();
        // Attaches to the window's frame clock, so the window must already exist.
        eventLoopWake = std::make_unique<EventLoopWake> (*mainWindow);
        strayChildren = std::make_unique<StrayChildren>();
    }

    void shutdown() override
    {
        // Reverse order of creation: EventLoopWake holds an attachment to the window, so it must
        // go before the window does.
        strayChildren = nullptr;
        eventLoopWake = nullptr;
        mainWindow = nullptr;
    }

    void anotherInstanceStarted (const juce::String&) override {}

    void systemRequestedQuit() override { quit(); }

    class MainWindow : public juce::DocumentWindow
    {
    public:
        // The DocumentWindow is made without being put on the desktop; SquareFrame::showCentred
        // does that once it has chosen the size and place.
        explicit MainWindow (juce::String name)
            : DocumentWindow (name,
                              juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (
                                  juce::ResizableWindow::backgroundColourId),
                              DocumentWindow::allButtons, false),
              frame (*this),
              presence (*this, [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); })
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new MainComponent(), true);
            setResizable (true, true);
            getConstrainer()->setFixedAspectRatio (1.0);
            // Last, because it reads the constrainer's limits and the width the content has given
            // the window.
            frame.showCentred();
        }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

        // No button of the screen holds the keyboard focus, so with the pointer outside the
        // screen the window itself hears of Shift; the screen has to follow it all the same.
        void modifierKeysChanged (const juce::ModifierKeys& modifiers) override
        {
            if (auto* content = getContentComponent())
                content->modifierKeysChanged (modifiers);
        }

        void paint (juce::Graphics& g) override
        {
            DocumentWindow::paint (g);
            // The first paint allows SquareFrame to centre the window with its frame.
            frame.windowPainted();
        }

        void moved() override
        {
            DocumentWindow::moved();
            frame.windowMoved();
        }

        void resized() override
        {
            DocumentWindow::resized();
            frame.windowResized();
        }

    private:
        SquareFrame frame;
        WindowPresence presence;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<EventLoopWake> eventLoopWake;
    std::unique_ptr<StrayChildren> strayChildren;
};

JUCE_CREATE_APPLICATION_DEFINE (kv_installerApplication)

// Checked before the framework starts: without a usable display it would crash or wait for
// ever, and only after the screen had written the settings file and the plug-in folders.
int main (int argc, char* argv[])
{
    // Before anything else, so that the writes of the start check already fail as calls when
    // stderr is closed.
    ignoreBrokenPipes();
    if (const auto problem = StartConditions::problem(); !problem.empty())
    {
        std::fprintf (stderr, "%s: %s\n", ProjectInfo::projectName, problem.c_str());
        return 1;
    }

    // main is written by hand here, so the application factory has to be set before the
    // framework's main is called.
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**)argv);
}
