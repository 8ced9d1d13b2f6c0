/*
 * Builds the overlay offering the community chat, the support mail and the about text. Every text,
 * icon and button face is drawn in paint, while three invisible buttons only give the clickable
 * areas. All positions are multiples of layoutUnit, which the owner writes after construction
 * along with settingsPath, productName and productVersion. resized places the buttons and paint
 * reads their bounds, so each icon's rounded backing follows its button. A click is routed by the
 * button's name: the close button detaches the overlay, and the other two hand a link to
 * LinkOpener.
 */
#include "panels/panel_support.h"

#include "BinaryData.h"
#include "ProjectInfo.h"
#include "look/Buttons.h"
#include "look/Icons.h"
#include "look/Palette.h"
#include "panels/LinkOpener.h"
#include "panels/OverlayCloseButton.h"

namespace
{
const char* const discordInvite = "https://discord.gg/korvane";
const char* const supportAddress = "support@korvane.com";

// Both flags are set so that '&' and '=' in the text cannot end the query parameter, and spaces
// become %20 rather than '+', which a mail client would show literally; a line break in the body
// becomes %0A.
juce::String escapeParameter (const juce::String& text)
{
    return juce::URL::addEscapeChars (text, true, true);
}
} // namespace

panel_support::panel_support()
{
    layoutUnit = 9.0f;

    discordIcon = loadIcon (BinaryData::icon_discord_svg, BinaryData::icon_discord_svgSize);
    mailIcon = loadIcon (BinaryData::icon_mail_svg, BinaryData::icon_mail_svgSize);

    // The names given here are the only key buttonClicked dispatches on, so they must match the
    // strings compared there.
    closeButton = makeInvisibleButton (*this, "X", *this);
    discordButton = makeInvisibleButton (*this, "DISCORD", *this);
    mailButton = makeInvisibleButton (*this, "MAIL", *this);
}

panel_support::~panel_support() = default;

void panel_support::paint (juce::Graphics& g)
{
    const auto u = layoutUnit;

    g.fillAll (colorDark1);

    OverlayCloseButton::draw (g, *closeButton, u);

    // Draws the heading at the given height, fills the button's own bounds as the icon's backing,
    // and sets the paragraph 12 units right of the button's left edge: past its 10-unit width with
    // a 2-unit gap. At unit 9 the chat paragraph spans 630 by 270 from (198, 135).
    const auto drawBlock = [&] (const juce::String& heading, float headingY, const juce::TextButton& button,
                                juce::Drawable* icon, const juce::String& paragraph)
    {
        g.setFont (u * 5.0f);
        g.setColour (colorLight1);
        g.drawText (heading, juce::Rectangle<float> (u * 10.0f, headingY, u * 80.0f, u * 10.0f),
                    juce::Justification::centredLeft, true);

        // Bounds come from resized, so a paint before the first resize draws the backing as an
        // empty rectangle at the origin.
        const auto b = button.getBounds().toFloat();
        g.setColour (iconButtonFill (button));
        g.fillRoundedRectangle (b, u);

        if (icon != nullptr)
            icon->drawWithin (g, b.reduced (u * 2.0f), juce::RectanglePlacement::centred, 1.0f);

        g.setColour (colorLight2);
        const auto area = b.translated (u * 12.0f, 0.0f).withWidth (u * 70.0f).withHeight (u * 30.0f);
        g.setFont (u * 3.0f);
        g.drawFittedText (paragraph, area.toNearestInt(), juce::Justification::topLeft, 20, 0.0f);
    };

    drawBlock (
        "DISCORD", u * 7.0f, *discordButton, discordIcon.get(),
        "The Korvane Discord is a vibrant community of musicians and producers, and this is the fastest "
        "way to get answers to simple questions. Just join and drop in the appropriate channel. ");

    drawBlock ("E-MAIL", u * 27.0f, *mailButton, mailIcon.get(),
               "If you have more complicated questions, or matters that need to remain private, concerning "
               "account information, etc., feel free to email us.");

    g.setFont (u * 3.0f);
    g.setColour (colorLight2);
    const juce::Rectangle<float> aboutHeading (u * 10.0f, u * 57.0f, u * 80.0f, u * 10.0f);
    g.drawText ("ABOUT KORVANE PLUGIN MANAGER", aboutHeading, juce::Justification::centredLeft, true);

    // Placed 8 units below the heading's top, so at unit 9 it runs from 585 to 855 down the
    // overlay.
    const auto aboutArea = aboutHeading.translated (0.0f, u * 8.0f).withHeight (u * 30.0f);
    const auto about =
        juce::String ("The Korvane Plugin Manager v") + ProjectInfo::versionString +
        " cross-platform installater. \nFeel free to drop us a line if you have any suggestions "
        "or questions concerning its use. You can edit the default installation paths in the "
        "text file found at " +
        settingsPath + "/PluginManagerSettings.txt";
    g.drawFittedText (about, aboutArea.toNearestInt(), juce::Justification::topLeft, 20, 0.0f);

    g.drawSingleLineText (juce::String::fromUTF8 ("\xc2\xa9 2026 Korvane. All rights reserved."),
                          (int)(u * 10.0f), (int)(u * 88.0f), juce::Justification::left);
}

void panel_support::resized()
{
    const auto u = layoutUnit;

    closeButton->setBounds (OverlayCloseButton::area (u));
    // Both buttons are 10-unit squares, 20 units apart vertically; at unit 9 they sit at (90, 135)
    // and (90, 315), each 90 pixels wide.
    discordButton->setBounds (
        juce::Rectangle<float> (u * 10.0f, u * 15.0f, u * 10.0f, u * 10.0f).toNearestInt());
    mailButton->setBounds (
        juce::Rectangle<float> (u * 10.0f, u * 35.0f, u * 10.0f, u * 10.0f).toNearestInt());
}

void panel_support::buttonClicked (juce::Button* button)
{
    const auto name = button->getName();

    if (name == "X")
    {
        // Only detached: the owner keeps the overlay until the next one replaces it.
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
    }
    else if (name == "DISCORD")
    {
        LinkOpener::open (juce::URL (discordInvite));
    }
    else if (name == "MAIL")
    {
        juce::String body;
        // productName and productVersion stay empty unless the owner wrote them, and the lines are
        // then sent without them.
        body << "Product: " << productName << " " << productVersion << "\n";
        body << "Operating System: " << juce::SystemStats::getOperatingSystemName() << "\n";
        body << "Device: " << juce::SystemStats::getDeviceDescription() << "\n";
        body << "CPU: " << juce::SystemStats::getCpuModel() << "\n";
        body << "\n";
        body << "Your problem, and the steps to recreate it, if possible:\n";

        const auto escapedBody = escapeParameter (body);
        const auto escapedSubject = escapeParameter (productName + " help");
        // The address goes in unescaped, and the ':' after "mailto" keeps LinkOpener::commandFor
        // from adding that prefix a second time.
        const auto link =
            juce::String ("mailto:") + supportAddress + "?subject=" + escapedSubject + "&body=" + escapedBody;

        LinkOpener::open (juce::URL (link));
    }
}
