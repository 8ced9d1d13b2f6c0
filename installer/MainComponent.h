#pragma once

#include <array>
#include <bitset>
#include <memory>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "installer/InstallRun.h"
#include "look/LookAndFeel.h"
#include "panels/panel_eula.h"
#include "panels/panel_support.h"

// The installer screen: header, format rows, extras, INSTALL and the help line.
// Every button is transparent; what the user sees of it is drawn by paint().
class MainComponent : public juce::Component,
                      private juce::Button::Listener,
                      private juce::FocusChangeListener
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void resized() override;

    void modifierChanged (int bit, bool isSet);

    // The second line of a format row.
    static juce::String statusLine (bool installed, const juce::String& installedVersion, bool update);

    // What the help line says while the pointer is over the named button; nothing for
    // a button that leaves the line as it is.
    std::optional<juce::String> helpTextFor (const juce::String& buttonName) const;

    // The line above the warning icon after a run in which some formats failed.
    static juce::String failureLine (const InstallOutcome&, bool runWasUninstall);

private:
    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override;
    void globalFocusChanged (juce::Component*) override;
    void followEventModifiers();
    bool isOnDisplay() const;

    void openEulaPanel();
    void openSupportPanel();
    void startInstallRun();
    void endButton (juce::Button&);

    juce::Rectangle<int> screenArea() const;
    juce::Rectangle<int> placed (juce::Rectangle<float> area) const;
    juce::Rectangle<float> drawnArea (const juce::Component& child) const;

    juce::Font typefaceFont();
    juce::Font regularFont (float heightInUnits);
    void fillButton (juce::Graphics&, juce::Button&, juce::Colour);
    void paintHeader (juce::Graphics&);
    void paintExtras (juce::Graphics&);
    void paintInstallButton (juce::Graphics&);
    void paintEndState (juce::Graphics&);
    void paintSelectAll (juce::Graphics&);
    void paintFormatRow (juce::Graphics&, int format);

    std::bitset<4> lastModifierBits;
    CustomLookAndFeel lookAndFeel;
    float layoutUnit = 9.0f;
    juce::String productName;
    juce::String productVersion;
    juce::String platformSuffix;
    std::array<std::unique_ptr<juce::TextButton>, 4> extraButtons;
    std::array<std::unique_ptr<juce::TextButton>, 3> formatButtons;
    std::unique_ptr<juce::TextButton> installButton;
    std::unique_ptr<juce::TextButton> selectAllButton;
    std::unique_ptr<panel_eula> eulaPanel;
    std::unique_ptr<panel_support> supportPanel;
    std::unique_ptr<juce::Label> helpLabel;
    std::array<std::unique_ptr<juce::Drawable>, 3> formatIcons;
    std::array<std::unique_ptr<juce::Drawable>, 5> extraIcons;
    std::unique_ptr<juce::Drawable> logo;
    std::unique_ptr<juce::Drawable> warningIcon;
    juce::URL productPageUrl;
    juce::URL manualUrl;
    juce::File settingsFolder;
    bool uninstallMode = false;
    bool installDone = false;
    std::array<bool, 3> formatSelected{};
    std::array<juce::File, 3> installFolders;
    InstallOutcome lastRun;
    bool lastRunWasUninstall = false;

    friend struct MainComponentTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
