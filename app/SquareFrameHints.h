#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

// Asks the window manager for a frame that the user can resize and that stays square.
// With the desktop's own title bar the framework, on X11, neither offers the window
// manager a resizable frame nor tells it of the window's aspect ratio, and it rewrites
// the size hints whenever it moves or resizes the window; so the hints are watched
// through a connection of their own and put back each time they are lost.
class SquareFrameHints
{
public:
    SquareFrameHints();
    ~SquareFrameHints();

    // Follows the peer's native window, with the smallest and largest side allowed;
    // nullptr lets go of the window.
    void watch (juce::ComponentPeer* peer, int smallestSide, int largestSide);
    void stop();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (SquareFrameHints)
};
