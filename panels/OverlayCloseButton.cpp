/*
 * Places and paints the close button the overlays share, in layout units so its spot and mark
 * scale together; at unit 9 the area starts at 792 across with side 72.
 */
#include "panels/OverlayCloseButton.h"

#include "look/Palette.h"

juce::Rectangle<int> OverlayCloseButton::area (float layoutUnit)
{
    const auto u = layoutUnit;
    return juce::Rectangle<float> (u * 88.0f, u * 1.5f, u * 8.0f, u * 8.0f).toNearestInt();
}

void OverlayCloseButton::draw (juce::Graphics& g, const juce::Button& button, float layoutUnit)
{
    const auto u = layoutUnit;
    const auto c = button.getBounds().toFloat().reduced (u * 2.0f);
    g.setColour (button.isMouseOver (false) ? colorLight2 : colorLight2.withAlpha (0.5f));
    g.drawEllipse (c, u * 0.25f);
    g.setFont (u * 3.0f);
    g.drawText ("X", c, juce::Justification::centred, true);
}
