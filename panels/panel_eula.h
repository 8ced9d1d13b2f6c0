#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Overlay showing the licence agreement over the whole installer screen.
class panel_eula : public juce::Component, private juce::Button::Listener
{
public:
    explicit panel_eula (juce::String text);
    ~panel_eula() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    float layoutUnit = 9.0f; // written by the owner before it sets the bounds

    std::unique_ptr<juce::TextEditor> editor;
    std::unique_ptr<juce::TextButton> closeButton;

private:
    static juce::Rectangle<int> editorArea (float unit);
    void buttonClicked (juce::Button*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (panel_eula)
};
