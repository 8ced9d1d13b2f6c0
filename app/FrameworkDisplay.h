#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework's own X connection, or null while it has none. The framework declares its window
// system only with Xlib's headers: a file that includes this defines JUCE_GUI_BASICS_INCLUDE_XHEADERS
// before any header of the framework.
inline ::Display* frameworkDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}
