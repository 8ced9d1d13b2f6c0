#include "panels/panel_eula.h"

#include "look/Palette.h"

panel_eula::panel_eula (juce::String text)
{
    layoutUnit = 9.0f;

    editor = std::make_unique<juce::TextEditor>();
    addAndMakeVisible (*editor);
    editor->setMultiLine (true, true);
    editor->setText (text, true);
    // Also sets the editor's own text colour, so that typed text matches the licence.
    editor->applyColourToAllText (colorLight2, true);
    // Outlines in the background colour, so none shows, focused or not.
    editor->setColour (juce::TextEditor::outlineColourId, colorDark1);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, colorDark1);

    closeButton = std::make_unique<juce::TextButton>();
    addAndMakeVisible (*closeButton);
    closeButton->setName ("X");
    // Invisible, yet still taking clicks and hover; paint draws the close mark.
    closeButton->setAlpha (0.0f);
    // Nothing would show the focus on it, and a click on it leaves the editor's focus alone.
    closeButton->setWantsKeyboardFocus (false);
    closeButton->setMouseClickGrabsKeyboardFocus (false);
    closeButton->addListener (this);
}

panel_eula::~panel_eula() = default;

void panel_eula::paint (juce::Graphics& g)
{
    const auto u = layoutUnit;

    g.fillAll (colorDark1);

    g.setColour (colorLight1);
    g.setFont (u * 4.0f);
    g.drawSingleLineText ("LICENSE AGREEMENT", (int)(u * 4.0f), (int)(u * 6.0f), juce::Justification::left);

    const auto c = closeButton->getBounds().toFloat().reduced (u * 2.0f);
    g.setColour (closeButton->isMouseOver (false) ? colorLight2 : colorLight2.withAlpha (0.5f));
    g.drawEllipse (c, u * 0.25f);
    g.setFont (u * 3.0f);
    g.drawText ("X", c, juce::Justification::centred, true);
}

void panel_eula::resized()
{
    const auto u = layoutUnit;

    editor->setBounds (juce::Rectangle<float> (u * 4.0f, u * 12.0f, u * 92.0f, u * 80.0f).toNearestInt());
    closeButton->setBounds (juce::Rectangle<float> (u * 88.0f, u * 1.5f, u * 8.0f, u * 8.0f).toNearestInt());
}

void panel_eula::buttonClicked (juce::Button*)
{
    // Only detached: the owner keeps the overlay until the next one replaces it.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}
