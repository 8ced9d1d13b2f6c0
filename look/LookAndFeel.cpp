#include "look/LookAndFeel.h"

#include "BinaryData.h"
#include "look/Palette.h"
#include "look/SystemFontConfiguration.h"

#include <cstdlib>

namespace
{
// When a process makes its first typeface, even one from memory, the framework lists the
// system's fonts by opening every font file in the folders this variable names, or else in
// those of fonts.conf: tens of milliseconds before the first frame. Only look-ups by family
// name use that list. Every font here resolves to an embedded face through the look-and-feel,
// and a character those faces lack is matched through fontconfig, which does not need the
// list; so it is built from no folder at all, unless the user has named folders of their own.
// "/dev/null" is no folder, so nothing is read.
constexpr auto fontFoldersVariable = "JUCE_FONT_PATH";
constexpr auto noFontFolder = "/dev/null";

// The font that the framework's old default constructors gave: the default sans-serif
// name and legacy metrics, so that a height means what it meant for them. The typeface
// still comes from the default look-and-feel.
juce::Font makeLegacyFont (juce::FontOptions options)
{
    return juce::Font (options.withName (juce::Font::getDefaultSansSerifFontName())
                           .withMetricsKind (juce::TypefaceMetricsKind::legacy));
}
} // namespace

CustomLookAndFeel::CustomLookAndFeel()
{
    SystemFontConfiguration::deferReading();

    // Set only while the faces are made, so that programs this one opens do not inherit it.
    const bool userNamedFontFolders = std::getenv (fontFoldersVariable) != nullptr;
    if (!userNamedFontFolders)
        setenv (fontFoldersVariable, noFontFolder, 0);

    regularTypeface = juce::Typeface::createSystemTypefaceFor (
        BinaryData::SFProRoundedRegular_otf, (size_t)BinaryData::SFProRoundedRegular_otfSize);
    semiboldTypeface = juce::Typeface::createSystemTypefaceFor (
        BinaryData::SFProRoundedSemibold_otf, (size_t)BinaryData::SFProRoundedSemibold_otfSize);

    if (!userNamedFontFolders)
        unsetenv (fontFoldersVariable);

    setColour (juce::PopupMenu::backgroundColourId, colorDark1);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, colorHighlight1.withAlpha (0.5f));
    setColour (juce::PopupMenu::textColourId, colorLight1);
    setColour (juce::PopupMenu::highlightedTextColourId, colorLight1);
    setColour (juce::AlertWindow::backgroundColourId, colorDark1);
    setColour (juce::AlertWindow::textColourId, colorLight2);
    setColour (juce::PropertyComponent::labelTextColourId, colorHighlight1.withAlpha (0.5f));
    setColour (juce::ScrollBar::thumbColourId, colorLight2);
    setColour (juce::ResizableWindow::backgroundColourId, colorDark1);
    setColour (juce::TextEditor::backgroundColourId, colorDark1);
    setColour (juce::ListBox::backgroundColourId, colorDark1);
    setColour (juce::TextButton::buttonColourId, colorDark1);
    setColour (juce::Label::textColourId, colorLight1);
}

CustomLookAndFeel::~CustomLookAndFeel()
{
    regularTypeface = nullptr;
    semiboldTypeface = nullptr;
}

juce::Typeface::Ptr CustomLookAndFeel::getTypefaceForFont (const juce::Font&)
{
    return regularTypeface;
}

juce::Font CustomLookAndFeel::getPopupMenuFont()
{
    auto font = makeLegacyFont (juce::FontOptions{});
    font.setSizeAndStyle (30.0f, juce::Font::plain, 1.0f, 0.1f);
    return font;
}

void CustomLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox&)
{
    const auto cornerSize = 0.5f * (float)height;
    const juce::Rectangle<float> area (0.0f, 0.0f, (float)width, (float)height);

    g.setColour (colorDark2);
    g.fillRoundedRectangle (area, cornerSize);
}

juce::Font CustomLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return makeLegacyFont (juce::FontOptions ((float)box.getHeight() * 0.7f, juce::Font::plain));
}

void CustomLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (1, 1, box.getWidth(), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centred);
    label.setText (label.getText (false), juce::dontSendNotification);
}
