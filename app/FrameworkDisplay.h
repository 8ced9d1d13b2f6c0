#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework declares its window system only with Xlib's headers, which the targets that use
// this file ask for with JUCE_GUI_BASICS_INCLUDE_XHEADERS.

// The framework's own X connection, or null while it has none.
inline ::Display* frameworkDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

// Calls use (display) with the framework's connection locked, as the framework's own other users
// of it expect; does nothing while the framework has no connection.
template <typename Use> void withFrameworkDisplay (Use&& use)
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    use (display);
}
