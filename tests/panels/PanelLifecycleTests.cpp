/*
 * Runs the same lifecycle tests over both overlay types. Closing removes the overlay from the
 * screen component without destroying it, and later layouts keep it detached. Modifier-key
 * changes, reported either directly by any component of the overlay or through the window's peer,
 * reach the screen. A typed fixture builds each overlay through a factory specialised per type and
 * places it above a button on a recording parent.
 */
#include "PanelTestSupport.h"
#include "panels/panel_eula.h"
#include "panels/panel_support.h"

#include <gtest/gtest.h>

namespace
{
// Declared only; each overlay type supplies its own specialisation.
template <typename Overlay> std::unique_ptr<Overlay> makeOverlay();

template <> std::unique_ptr<panel_eula> makeOverlay()
{
    return std::make_unique<panel_eula> ("licence text");
}

// The support overlay also gets sample values for its settings path and product fields.
template <> std::unique_ptr<panel_support> makeOverlay()
{
    auto overlay = std::make_unique<panel_support>();
    overlay->settingsPath = "/home/user/Music/Korvane";
    overlay->productName = "Veltrin 2";
    overlay->productVersion = "2.2.0";
    return overlay;
}

// The installer screen's part: a component with a button of its own, and the overlay opened over it.
template <typename Overlay> struct OpenedOverlay
{
    // The button is added before the overlay, so the overlay sits at child index 1. It is then
    // laid out for the screen's 600 pixels.
    OpenedOverlay()
    {
        screen.setBounds (0, 0, 600, 600);
        screenButton.setBounds (10, 10, 100, 40);
        screen.addAndMakeVisible (screenButton);
        screen.addAndMakeVisible (*overlay);
        layOut (*overlay, screen.getWidth());
    }

    RecordingParent screen;
    juce::TextButton screenButton;
    // Declared last, so it is destroyed before the button and the screen.
    std::unique_ptr<Overlay> overlay = makeOverlay<Overlay>();
};

template <typename Overlay> class OverlayLifecycle : public testing::Test
{
};

using Overlays = testing::Types<panel_eula, panel_support>;
TYPED_TEST_SUITE (OverlayLifecycle, Overlays);
} // namespace

TYPED_TEST (OverlayLifecycle, CloseDetachesAndLaterLayoutsDoNotBringItBack)
{
    OpenedOverlay<TypeParam> opened;
    auto& overlay = *opened.overlay;
    EXPECT_EQ (opened.screen.getIndexOfChildComponent (&overlay), 1);
    EXPECT_TRUE (overlay.isAlwaysOnTop());

    // runQueuedMessages lets anything the click posts to the message loop run before the checks.
    overlay.closeButton->triggerClick();
    runQueuedMessages();

    EXPECT_EQ (overlay.getParentComponent(), nullptr);
    ASSERT_EQ (opened.screen.getNumChildComponents(), 1);
    EXPECT_EQ (opened.screen.getChildComponent (0), &opened.screenButton);

    // The owner keeps it and still gives it unit, bounds and on-top at every resize.
    opened.screen.setSize (700, 700);
    // At 700 pixels the close button lands at 616, 10, 56 by 56, as in the licence table, so the
    // detached overlay still lays itself out.
    layOut (overlay, 700);
    EXPECT_EQ (overlay.getParentComponent(), nullptr);
    EXPECT_EQ (opened.screen.getNumChildComponents(), 1);
    EXPECT_EQ (overlay.closeButton->getBounds(), juce::Rectangle<int> (616, 10, 56, 56));

    // A click that still reaches the detached overlay finds no parent and does no harm.
    overlay.closeButton->triggerClick();
    runQueuedMessages();
    EXPECT_EQ (overlay.getParentComponent(), nullptr);
}

TYPED_TEST (OverlayLifecycle, ModifierKeyReportsReachTheScreenUnchanged)
{
    OpenedOverlay<TypeParam> opened;
    std::vector<juce::Component*> components{opened.overlay.get()};
    collectDescendants (*opened.overlay, components);
    // Requires the overlay itself plus at least two descendants, such as the close button and one
    // other child.
    ASSERT_GE (components.size(), 3u);

    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);

    for (auto* component : components)
    {
        // Each component must pass the shift change on exactly once, and the screen must receive
        // the same modifiers.
        const auto before = opened.screen.reports;
        component->modifierKeysChanged (shift);
        EXPECT_EQ (opened.screen.reports, before + 1) << typeid (*component).name();
        EXPECT_EQ (opened.screen.last, shift);
    }
}

TYPED_TEST (OverlayLifecycle, ShiftUnderThePointerReachesTheScreenThroughTheWindow)
{
    ASSERT_TRUE (PointerDriver::onPrivateDisplay());

    OpenedOverlay<TypeParam> opened;
    PointerDriver pointer (opened.screen);
    auto* peer = opened.screen.getPeer();
    ASSERT_NE (peer, nullptr);

    // Over the close button, and over the middle of the page (the licence editor's text, or the support
    // page).
    for (auto* target : {static_cast<juce::Component*> (opened.overlay->closeButton.get()),
                         static_cast<juce::Component*> (opened.overlay.get())})
    {
        pointer.moveOver (*target);
        const auto before = opened.screen.reports;
        // The global modifiers hold shift only around the peer call and are then restored, so
        // later tests don't inherit a held shift.
        const auto saved = juce::ModifierKeys::currentModifiers;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
        peer->handleModifierKeysChange();
        juce::ModifierKeys::currentModifiers = saved;

        EXPECT_EQ (opened.screen.reports, before + 1);
        EXPECT_TRUE (opened.screen.last.isShiftDown());
    }
}
