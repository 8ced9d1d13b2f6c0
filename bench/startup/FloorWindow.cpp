// The least a JUCE 8 program does to show a painted window: the floor that the
// installer's start-up is measured against. With the argument "text" it also draws one
// line of text, which makes the framework set up its fonts and text shaping as any
// program that shows text must.
#include <juce_gui_basics/juce_gui_basics.h>

class FloorContent : public juce::Component
{
public:
    explicit FloorContent (bool withText) : showsText (withText) { setSize (600, 600); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff0094d8));
        if (showsText)
        {
            g.setColour (juce::Colours::white);
            g.setFont (20.0f);
            g.drawText ("Floor window", getLocalBounds(), juce::Justification::centred, true);
        }
    }

private:
    bool showsText;
};

class FloorApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "floor_window"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        window = std::make_unique<juce::DocumentWindow> ("floor_window", juce::Colours::black,
                                                         juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        window->setContentOwned (new FloorContent (commandLine.trim() == "text"), true);
        window->centreWithSize (window->getWidth(), window->getHeight());
        window->setVisible (true);
    }

    void shutdown() override { window = nullptr; }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};

START_JUCE_APPLICATION (FloorApplication)
