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
    // The editor's own text colour, set before the text goes in, colours the licence as it is
    // inserted and any text typed later, so the text is never coloured again.
    editor->setColour (juce::TextEditor::textColourId, colorLight2);
    // Outlines in the background colour, so none shows, focused or not.
    editor->setColour (juce::TextEditor::outlineColourId, colorDark1);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, colorDark1);

    closeButton = makeInvisibleButton (*this, "X", *this);

    // Text set into an editor without a width is wrapped a letter a line, and every word is
    // measured again for each of its letters: seconds for the licence. Given the width of the
    // default unit first, the editor wraps the text once, and the owner's bounds only re-wrap it.
    // Its height stays 0 until then, as it always was, so the licence opens with the view it
    // always had: scrolled by the editor's top indent.
    editor->setBounds (editorArea (layoutUnit).withHeight (0));
    editor->setText (text, true);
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

    editor->setBounds (editorArea (u));
    closeButton->setBounds (OverlayCloseButton::area (u));
}

juce::Rectangle<int> panel_eula::editorArea (float u)
{
    return juce::Rectangle<float> (u * 4.0f, u * 12.0f, u * 92.0f, u * 80.0f).toNearestInt();
}

void panel_eula::buttonClicked (juce::Button*)
{
    // Only detached: the owner keeps the overlay until the next one replaces it.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}
