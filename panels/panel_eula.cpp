#include "panels/panel_eula.h"

#include "look/Buttons.h"
#include "look/Palette.h"
#include "panels/OverlayCloseButton.h"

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

    closeButton = makeInvisibleButton (*this, "X", *this);
}

panel_eula::~panel_eula() = default;

void panel_eula::paint (juce::Graphics& g)
{
    const auto u = layoutUnit;

    g.fillAll (colorDark1);

    g.setColour (colorLight1);
    g.setFont (u * 4.0f);
    g.drawSingleLineText ("LICENSE AGREEMENT", (int)(u * 4.0f), (int)(u * 6.0f), juce::Justification::left);

    OverlayCloseButton::draw (g, *closeButton, u);
}

void panel_eula::resized()
{
    const auto u = layoutUnit;

    editor->setBounds (juce::Rectangle<float> (u * 4.0f, u * 12.0f, u * 92.0f, u * 80.0f).toNearestInt());
    closeButton->setBounds (OverlayCloseButton::area (u));
}

void panel_eula::buttonClicked (juce::Button*)
{
    // Only detached: the owner keeps the overlay until the next one replaces it.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}
