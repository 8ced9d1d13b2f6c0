#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's look-and-feel: the two embedded faces and the palette's colours.
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel();
    ~CustomLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // 1 gives the semibold face, anything else the regular one.
    juce::Typeface::Ptr getFont (int which) { return which == 1 ? semiboldTypeface : regularTypeface; }

private:
    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr semiboldTypeface;
};
