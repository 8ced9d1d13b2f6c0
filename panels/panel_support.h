#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Overlay with the community chat, support e-mail and about blocks.
class panel_support : public juce::Component, private juce::Button::Listener
{
public:
    panel_support();
    ~panel_support() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Written by the owner after construction.
    float layoutUnit = 9.0f;
    juce::String settingsPath;
    juce::String productName;
    juce::String productVersion;

    std::unique_ptr<juce::TextButton> closeButton;
    std::unique_ptr<juce::TextButton> mailButton;
    std::unique_ptr<juce::TextButton> discordButton;
    std::unique_ptr<juce::Drawable> discordIcon;
    std::unique_ptr<juce::Drawable> mailIcon;

private:
    void buttonClicked (juce::Button*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (panel_support)
};
