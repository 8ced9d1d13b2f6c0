#include "installer/MainComponent.h"

#include "BinaryData.h"
#include "ProjectInfo.h"
#include "installer/BundleStatus.h"
#include "installer/Settings.h"
#include "installer/SharedConstants.h"
#include "look/Buttons.h"
#include "look/Icons.h"
#include "look/Palette.h"
#include "panels/LinkOpener.h"

namespace
{
juce::File homeChild (const juce::String& relativePath)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (relativePath);
}

// A unit multiple as a whole pixel, for text placed at a point.
int truncated (float pixels)
{
    return (int)pixels;
}

// An overlay covers the whole screen, on top of it, at the screen's unit.
template <typename Overlay> void fitOverlay (Overlay& overlay, float layoutUnit, juce::Rectangle<int> screen)
{
    overlay.layoutUnit = layoutUnit;
    overlay.setBounds (screen);
    overlay.setAlwaysOnTop (true);
}
} // namespace

MainComponent::MainComponent()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    layoutUnit = 9.0f;
    uninstallMode = false;
    installDone = false;

    formatIcons[0] = loadIcon (BinaryData::icon_vst3_svg, BinaryData::icon_vst3_svgSize);
    formatIcons[1] = loadIcon (BinaryData::icon_clap_svg, BinaryData::icon_clap_svgSize);
    formatIcons[2] = loadIcon (BinaryData::icon_lv2_svg, BinaryData::icon_lv2_svgSize);
    extraIcons[0] = loadIcon (BinaryData::icon_eula_svg, BinaryData::icon_eula_svgSize);
    extraIcons[1] = loadIcon (BinaryData::icon_manual_svg, BinaryData::icon_manual_svgSize);
    extraIcons[2] = loadIcon (BinaryData::icon_web_svg, BinaryData::icon_web_svgSize);
    extraIcons[3] = loadIcon (BinaryData::icon_help_svg, BinaryData::icon_help_svgSize);
    extraIcons[4] = loadIcon (BinaryData::icon_install_svg, BinaryData::icon_install_svgSize);
    logo = loadIcon (BinaryData::logo_korvane_svg, BinaryData::logo_korvane_svgSize, std::nullopt);
    // The warning sign keeps its own colours: it has to stand out from the dark screen.
    warningIcon = loadIcon (BinaryData::icon_warning_svg, BinaryData::icon_warning_svgSize, std::nullopt);

    platformSuffix = " for Linux";

    installFolders[1] = homeChild (".clap");
    installFolders[0] = homeChild (".vst3");
    installFolders[2] = homeChild (".lv2");

    productName = "Veltrin 2";
    productVersion = "2.2.0";

    productPageUrl = juce::URL ("https://shop.korvane.com/collections/plugin-instruments/products/veltrin-2");
    manualUrl = juce::URL ("https://docs.korvane.com/manuals/Veltrin-2-Manual.pdf");

    settingsFolder = homeChild ("Music/Korvane");
    readOrWriteSettings (settingsFolder, installFolders);

    for (int i = 0; i < 4; ++i)
        extraButtons[(size_t)i] = makeInvisibleButton (*this, extra_names[i], *this);

    for (int j = 0; j < 3; ++j)
    {
        formatSelected[(size_t)j] =
            isBundleInstalled (getBundleFile (installFolders[(size_t)j], productName, j));
        formatButtons[(size_t)j] = makeInvisibleButton (*this, format_names[j], *this);
    }

    installButton = makeInvisibleButton (*this, "INSTALL", *this);
    selectAllButton = makeInvisibleButton (*this, "SELECT_ALL", *this);

    helpLabel = std::make_unique<juce::Label> (juce::String(), juce::String());
    addAndMakeVisible (*helpLabel);
    helpLabel->setJustificationType (juce::Justification::centred);
    helpLabel->setColour (juce::Label::textColourId, colorLight2.withAlpha (0.5f));
    helpLabel->setText (ProjectInfo::versionString, juce::dontSendNotification);

    // The pointer entering any part of the screen, the overlays included, and the window
    // gaining the focus are the moments a Shift let go of elsewhere can first be seen.
    addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    setSize (600, 600);
}

MainComponent::~MainComponent()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

//==============================================================================
// A window manager may impose a size that is not square (a tiling one, or a maximised
// window); the screen then takes the largest centred square and leaves the margins to the
// window's background.
juce::Rectangle<int> MainComponent::screenArea() const
{
    const auto side = juce::jmin (getWidth(), getHeight());
    return getLocalBounds().withSizeKeepingCentre (side, side);
}

juce::Rectangle<int> MainComponent::placed (juce::Rectangle<float> area) const
{
    return area.toNearestInt() + screenArea().getPosition();
}

juce::Rectangle<float> MainComponent::drawnArea (const juce::Component& child) const
{
    return (child.getBounds() - screenArea().getPosition()).toFloat();
}

void MainComponent::resized()
{
    const float u = (float)screenArea().getWidth() * 0.01f;
    layoutUnit = u;

    juce::Rectangle<float> r (4.0f * u, 73.5f * u, 10.0f * u, 10.0f * u);
    for (auto& button : extraButtons)
    {
        button->setBounds (placed (r));
        r.setX (r.getX() + 11.5f * u);
    }

    r.setX (86.0f * u);
    installButton->setBounds (placed (r));

    selectAllButton->setBounds (placed ({77.0f * u, 22.0f * u, 19.0f * u, 5.0f * u}));

    formatButtons[0]->setBounds (placed ({4.0f * u, 30.0f * u, 45.0f * u, 10.0f * u}));
    formatButtons[1]->setBounds (placed ({51.0f * u, 30.0f * u, 45.0f * u, 10.0f * u}));
    formatButtons[2]->setBounds (placed ({4.0f * u, 42.0f * u, 45.0f * u, 10.0f * u}));

    auto font = typefaceFont();
    font.setHeight (3.0f * u);
    helpLabel->setFont (font);
    helpLabel->setBounds (placed ({4.0f * u, 90.0f * u, 92.0f * u, 3.0f * u}));

    // An overlay closed with its own button is still held, so it is laid out too and
    // comes back right if it is ever shown again.
    if (eulaPanel != nullptr)
        fitOverlay (*eulaPanel, u, screenArea());
    if (supportPanel != nullptr)
        fitOverlay (*supportPanel, u, screenArea());
}

//==============================================================================
// Legacy metrics, as a font made straight from a typeface has them, so that a height in
// units is the height the layout was drawn for.
juce::Font MainComponent::typefaceFont()
{
    return juce::Font (
        juce::FontOptions (lookAndFeel.getFont (0)).withMetricsKind (juce::TypefaceMetricsKind::legacy));
}

juce::Font MainComponent::regularFont (float heightInUnits)
{
    auto font = typefaceFont();
    font.setHeight (heightInUnits * layoutUnit);
    return font;
}

void MainComponent::fillButton (juce::Graphics& g, juce::Button& button, juce::Colour colour)
{
    g.setColour (colour);
    g.fillRoundedRectangle (drawnArea (button), layoutUnit);
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto area = screenArea();
    g.reduceClipRegion (area);
    g.setOrigin (area.getPosition());

    const float u = layoutUnit;
    const auto w = (float)area.getWidth();
    const auto h = (float)area.getHeight();

    g.fillAll (colorDark1);

    g.setColour (colorHighlight2);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, 100.0f * u, 1.0f * u));

    g.setColour (colorLight2.withAlpha (0.5f));
    const float radius = 0.5f * u;
    for (auto centre :
         {juce::Point<float> (w - 1.5f * u, h - 1.5f * u), juce::Point<float> (w - 1.5f * u, h - 3.5f * u),
          juce::Point<float> (w - 3.5f * u, h - 1.5f * u)})
        g.fillEllipse (centre.x - radius, centre.y - radius, 1.0f * u, 1.0f * u);

    g.setFont (typefaceFont());

    paintHeader (g);
    paintExtras (g);
    paintInstallButton (g);

    if (installDone)
    {
        paintEndState (g);
        return;
    }

    paintSelectAll (g);
    for (int format = 0; format < 3; ++format)
        paintFormatRow (g, format);
}

void MainComponent::paintHeader (juce::Graphics& g)
{
    const float u = layoutUnit;
    const juce::Rectangle<float> titleArea (4.0f * u, 8.0f * u, (float)screenArea().getWidth(), 12.0f * u);

    g.setColour (colorLight2);
    g.setFont (9.0f * u);
    g.drawText (productName.toUpperCase() + " DEMO", titleArea, juce::Justification::topLeft, true);

    g.setFont (4.0f * u);
    g.setColour (colorLight2.withAlpha (0.5f));
    g.drawText ("Version " + productVersion + platformSuffix, titleArea, juce::Justification::bottomLeft,
                true);

    logo->replaceColour (juce::Colours::black, colorLight1);
    logo->drawWithin (g, juce::Rectangle<float> (4.0f * u, 2.5f * u, 26.7f * u, 3.7f * u),
                      juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
    logo->replaceColour (colorLight1, juce::Colours::black);

    g.setColour (colorLight2.withAlpha (0.5f));
    g.setFont (3.0f * u);
    g.drawSingleLineText ("PLUGIN MANAGER", truncated (75.0f * u), truncated (4.0f * u),
                          juce::Justification::left);
    g.setFont (2.0f * u);
    g.drawSingleLineText (juce::String ("v") + ProjectInfo::versionString, truncated (75.0f * u),
                          truncated (6.0f * u), juce::Justification::left);

    g.setFont (4.0f * u);
    g.setColour (colorLight2);
    g.drawSingleLineText ("FORMATS", truncated (4.0f * u), truncated (26.0f * u), juce::Justification::left);
    g.fillRect (juce::Rectangle<float> (4.0f * u, 27.5f * u, 92.0f * u, 0.25f * u));
    g.drawSingleLineText ("EXTRAS", truncated (4.0f * u), truncated (70.0f * u), juce::Justification::left);
    g.fillRect (juce::Rectangle<float> (4.0f * u, 71.5f * u, 92.0f * u, 0.25f * u));
}

void MainComponent::paintExtras (juce::Graphics& g)
{
    const float u = layoutUnit;
    g.setFont (2.5f * u);

    for (int i = 0; i < 4; ++i)
    {
        auto& button = *extraButtons[(size_t)i];
        const auto area = drawnArea (button);
        fillButton (g, button, iconButtonFill (button));
        extraIcons[(size_t)i]->drawWithin (g, area.reduced (2.0f * u), juce::RectanglePlacement::centred,
                                           1.0f);
        g.setColour (colorLight2);
        g.drawText (extra_names[i], area.translated (0.0f, 3.5f * u), juce::Justification::centredBottom,
                    true);
    }
}

void MainComponent::paintInstallButton (juce::Graphics& g)
{
    const float u = layoutUnit;
    const auto area = drawnArea (*installButton);

    fillButton (g, *installButton, iconButtonFill (*installButton));
    extraIcons[4]->drawWithin (g, area.reduced (1.5f * u), juce::RectanglePlacement::centred, 1.0f);
    g.setColour (colorLight2);
    g.drawText (uninstallMode ? "UNINSTALL" : "INSTALL", area.translated (0.0f, 3.5f * u),
                juce::Justification::centredBottom, true);
}

void MainComponent::paintEndState (juce::Graphics& g)
{
    const float u = layoutUnit;
    const juce::Rectangle<float> noticeArea (4.0f * u, 28.0f * u, 92.0f * u, 38.0f * u);
    const auto iconArea = noticeArea.reduced (12.0f * u);

    if (lastRun.failed())
    {
        warningIcon->drawWithin (g, iconArea, juce::RectanglePlacement::centred, 1.0f);

        g.setFont (regularFont (3.0f));
        g.setColour (colorLight2);
        g.drawText (failureLine (lastRun, lastRunWasUninstall),
                    juce::Rectangle<float> (4.0f * u, 28.0f * u, 92.0f * u, 10.0f * u),
                    juce::Justification::centred, true);

        g.setFont (regularFont (8.0f));
        g.setColour (colorLight1);
        g.drawText ("FAILED!", noticeArea, juce::Justification::centredBottom, true);
        return;
    }

    auto& installIcon = *extraIcons[4];
    installIcon.replaceColour (colorDark2, colorHighlight1);
    installIcon.drawWithin (g, iconArea, juce::RectanglePlacement::centred, 1.0f);
    installIcon.replaceColour (colorHighlight1, colorDark2);

    g.setFont (regularFont (8.0f));
    g.setColour (colorLight1);
    g.drawText ("SUCCESS!", noticeArea, juce::Justification::centredBottom, true);
}

void MainComponent::paintSelectAll (juce::Graphics& g)
{
    g.setFont (3.0f * layoutUnit);

    auto& button = *selectAllButton;
    const bool pressed = button.isMouseButtonDown (false);
    fillButton (g, button, pressed ? colorHighlight1 : colorLight2.withAlpha (0.1f));
    g.setColour (pressed ? colorDark2 : colorLight2);
    g.drawText ("SELECT ALL", drawnArea (button), juce::Justification::centred, true);
}

juce::String MainComponent::statusLine (bool installed, const juce::String& installedVersion, bool update)
{
    if (!installed)
        return "NOT INSTALLED";
    if (installedVersion.isEmpty())
        return "INSTALLED";
    return "v" + installedVersion + " " + (update ? "NEEDS UPDATE" : "INSTALLED");
}

void MainComponent::paintFormatRow (juce::Graphics& g, int format)
{
    const float u = layoutUnit;
    const auto bundle = getBundleFile (installFolders[(size_t)format], productName, format);
    const bool installed = isBundleInstalled (bundle);
    const auto version = installed ? getInstalledVersion (bundle, format) : juce::String();
    const bool update = installed && needsUpdate (version, productVersion);

    auto& button = *formatButtons[(size_t)format];
    const auto area = drawnArea (button);
    // A row looks the same pressed as hovered: its selection outline is the feedback.
    const bool hovered = button.isMouseOver (false);

    juce::Colour fill;
    if (!installed)
        fill = colorLight2.withAlpha (hovered ? 0.5f : 0.35f);
    else
        fill = (update ? colorHighlight3 : colorHighlight2).withAlpha (hovered ? 1.0f : 0.9f);
    fillButton (g, button, fill);

    if (formatSelected[(size_t)format])
    {
        g.setColour (colorHighlight3);
        g.drawRoundedRectangle (area, 1.0f * u, 0.5f * u);
    }

    const auto textArea = area.reduced (1.5f * u).translated (10.0f * u, 0.0f);
    g.setColour (colorDark1);
    g.setFont (3.5f * u);
    g.drawText (format_names[format], textArea, juce::Justification::topLeft, true);
    g.setFont (3.0f * u);
    g.drawText (statusLine (installed, version, update), textArea, juce::Justification::bottomLeft, true);

    const auto iconArea = area.withWidth (10.0f * u).reduced (1.0f * u);
    formatIcons[(size_t)format]->drawWithin (g, iconArea, juce::RectanglePlacement::centred, 1.0f);
}

juce::String MainComponent::failureLine (const InstallOutcome& outcome, bool runWasUninstall)
{
    juce::StringArray names;
    for (auto format : outcome.failedFormats)
        names.add (format_names[format]);
    return (runWasUninstall ? "Could not uninstall " : "Could not install ") + names.joinIntoString (", ");
}

//==============================================================================
void MainComponent::buttonClicked (juce::Button* button)
{
    const auto name = button->getName();

    if (name == "EULA")
        openEulaPanel();
    else if (name == "WEBSITE")
        LinkOpener::open (productPageUrl);
    else if (name == "MANUAL")
        LinkOpener::open (manualUrl);
    else if (name == "SUPPORT")
        openSupportPanel();
    else if (installDone)
    {
        // After a run only the extras respond, also to a click that was queued before it ended.
        return;
    }
    else if (name == "VST3" || name == "CLAP" || name == "LV2")
    {
        auto& selected = formatSelected[(size_t)format_names.indexOf (name)];
        selected = !selected;
        repaint();
    }
    else if (name == "INSTALL")
        startInstallRun();
    else if (name == "SELECT_ALL")
    {
        formatSelected.fill (true);
        repaint();
    }
}

void MainComponent::openEulaPanel()
{
    eulaPanel = std::make_unique<panel_eula> (kv_eula);
    addAndMakeVisible (*eulaPanel);
    fitOverlay (*eulaPanel, layoutUnit, screenArea());
}

void MainComponent::openSupportPanel()
{
    supportPanel = std::make_unique<panel_support>();
    addAndMakeVisible (*supportPanel);
    supportPanel->settingsPath = settingsFolder.getFullPathName();
    supportPanel->productName = productName;
    supportPanel->productVersion = productVersion;
    fitOverlay (*supportPanel, layoutUnit, screenArea());
}

void MainComponent::startInstallRun()
{
    lastRunWasUninstall = uninstallMode;
    lastRun = runInstall (productName, installFolders, formatSelected, uninstallMode, embeddedArchives());
    installDone = true;

    for (auto& button : formatButtons)
        endButton (*button);
    endButton (*selectAllButton);
    endButton (*installButton);

    repaint();
}

void MainComponent::endButton (juce::Button& button)
{
    button.setVisible (false);
    button.setEnabled (false);
}

// A click reaches buttonClicked right after its button's state has changed (from pressed to
// hovered, or the flash of a click made in code), so the keys followed here are those of the click.
void MainComponent::buttonStateChanged (juce::Button* button)
{
    followEventModifiers();

    if (!button->isMouseOver (false))
    {
        helpLabel->setText ({}, juce::dontSendNotification);
        return;
    }

    if (auto text = helpTextFor (button->getName()))
        helpLabel->setText (*text, juce::dontSendNotification);
}

std::optional<juce::String> MainComponent::helpTextFor (const juce::String& name) const
{
    if (name == "EULA")
        return juce::String ("Click to read End-User License Agreement");
    if (name == "MANUAL")
        return juce::String ("Click to open product manual in your web browser");
    if (name == "WEBSITE")
        return juce::String ("Click to open product page on the Korvane website");
    if (name == "SUPPORT")
        return juce::String ("Email and Discord support");

    const int format = format_names.indexOf (name);
    if (format >= 0)
    {
        if (isBundleInstalled (getBundleFile (installFolders[(size_t)format], productName, format)))
            return "Select to update " + name + " to " + productVersion;
        return "Select to install " + name;
    }

    if (name == "INSTALL")
        return juce::String ("Click to install selected. Shift-click to uninstall selected");

    return std::nullopt;
}

//==============================================================================
void MainComponent::modifierKeysChanged (const juce::ModifierKeys& modifiers)
{
    const std::bitset<4> now ((unsigned long)(modifiers.getRawFlags() & 0xf));
    const auto changed = now ^ lastModifierBits;

    for (int bit = 0; bit < 4; ++bit)
        if (changed[(size_t)bit])
            modifierChanged (bit, now[(size_t)bit]);

    lastModifierBits = now;
}

// Key reports reach only a window that has the focus: a Shift let go of while another window
// had it is never reported here. So the screen also follows the keys that come with each pointer
// event (the framework keeps those of the event being handled as the current modifiers), and,
// when the window gains the focus, which comes with none, asks the display what is held now.
void MainComponent::mouseEnter (const juce::MouseEvent& event)
{
    modifierKeysChanged (event.mods);
}

// Asking the display also overwrites the framework's record of the mouse buttons with their state
// now, ahead of the pointer events still queued; a press and release already made but not yet
// handled would then reach the buttons out of order. So the record of the buttons is kept.
void MainComponent::globalFocusChanged (juce::Component*)
{
    if (!isOnDisplay())
        return;

    const auto buttons = juce::ModifierKeys::currentModifiers.withOnlyMouseButtons();
    const auto keys = juce::ModifierKeys::getCurrentModifiersRealtime().withoutMouseButtons();
    juce::ModifierKeys::currentModifiers = keys.withFlags (buttons.getRawFlags());
    modifierKeysChanged (keys);
}

void MainComponent::followEventModifiers()
{
    if (isOnDisplay())
        modifierKeysChanged (juce::ModifierKeys::currentModifiers);
}

// Off the display there is no pointer or keyboard whose state belongs to this screen.
bool MainComponent::isOnDisplay() const
{
    return getPeer() != nullptr;
}

void MainComponent::modifierChanged (int bit, bool isSet)
{
    if (bit == 0)
        uninstallMode = isSet;
    repaint();
}
