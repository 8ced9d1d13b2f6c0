#include <juce_gui_extra/juce_gui_extra.h>

#include "ProjectInfo.h"
#include "app/SquareFrameHints.h"
#include "installer/EndSignals.h"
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
        quitOnEndSignals();
        mainWindow = std::make_unique<MainWindow> (getApplicationName());
    }

    void shutdown() override { mainWindow = nullptr; }

    void anotherInstanceStarted (const juce::String&) override {}

    void systemRequestedQuit() override { quit(); }

    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (juce::String name)
            : DocumentWindow (name,
                              juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (
                                  juce::ResizableWindow::backgroundColourId),
                              DocumentWindow::allButtons, true)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new MainComponent(), true);
            setResizable (true, true);
            getConstrainer()->setFixedAspectRatio (1.0);
            centreWithSize (getWidth(), getHeight());
            watchFrame();
            setVisible (true);
        }

        ~MainWindow() override { frameHints.stop(); }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

        // No button of the screen holds the keyboard focus, so with the pointer outside the
        // screen the window itself hears of Shift; the screen has to follow it all the same.
        void modifierKeysChanged (const juce::ModifierKeys& modifiers) override
        {
            if (auto* content = getContentComponent())
                content->modifierKeysChanged (modifiers);
        }

        // On X11 the framework applies the fixed aspect ratio only with its own resizer, which
        // the desktop's title bar replaces, and a window manager may ignore the hint; so a size
        // that is not square is squared here, after the event, while the window manager may
        // still be busy configuring the window.
        void resized() override
        {
            DocumentWindow::resized();
            watchFrame();

            // A window manager keeping the aspect ratio may grow the window to a square that
            // no longer fits on the screen; that one is shrunk like any other size.
            if (getWidth() == getHeight())
            {
                lastSquareSide = getWidth();
                if (getWidth() <= largestFittingSide())
                    return;
            }

            if (!squaringPending)
            {
                squaringPending = true;
                juce::MessageManager::callAsync (
                    [window = juce::Component::SafePointer<MainWindow> (this)]
                    {
                        if (window != nullptr)
                            window->makeSquare();
                    });
            }
        }

    private:
        void makeSquare()
        {
            squaringPending = false;
            const auto size = getBounds().withZeroOrigin();
            const auto side = juce::jlimit (smallestSide(), largestFittingSide(), sideMeant (size));
            if ((size.getWidth() == side && size.getHeight() == side) || isMinimised())
                return;

            // A window manager that will not give the window the size asked for would
            // otherwise be asked again and again.
            const auto now = juce::Time::getMillisecondCounter();
            if (size == lastSquaredFrom && now - lastSquaredAt < 1000)
                return;
            lastSquaredFrom = size;
            lastSquaredAt = now;
            setSize (side, side);
        }

        // The side that moved further from the last square is the one the user meant.
        int sideMeant (juce::Rectangle<int> size) const
        {
            const auto widthChange = std::abs (size.getWidth() - lastSquareSide);
            const auto heightChange = std::abs (size.getHeight() - lastSquareSide);
            return widthChange >= heightChange ? size.getWidth() : size.getHeight();
        }

        void watchFrame() { frameHints.watch (getPeer(), smallestSide(), largestAllowedSide()); }

        int largestAllowedSide()
        {
            auto* limits = getConstrainer();
            return juce::jmin (limits->getMaximumWidth(), limits->getMaximumHeight());
        }

        int smallestSide()
        {
            auto* limits = getConstrainer();
            return juce::jmax (limits->getMinimumWidth(), limits->getMinimumHeight());
        }

        // As large as still fits on the screen with the window's frame around it.
        int largestFittingSide()
        {
            auto side = largestAllowedSide();

            if (auto* display =
                    juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            {
                auto area = display->userArea;
                if (auto* peer = getPeer())
                    if (const auto frame = peer->getFrameSizeIfPresent())
                        area = frame->subtractedFrom (area);
                side = juce::jmin (side, area.getWidth(), area.getHeight());
            }

            return juce::jmax (smallestSide(), side);
        }

        SquareFrameHints frameHints;
        int lastSquareSide = 600;
        bool squaringPending = false;
        juce::Rectangle<int> lastSquaredFrom;
        juce::uint32 lastSquaredAt = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (kv_installerApplication)
