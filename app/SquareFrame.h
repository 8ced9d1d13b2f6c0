#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The main window as a square on the desktop: placed whole, frame and title bar included, and
// centred in the work area; squared again after any size the user or the window manager gives it;
// described to the window manager as a resizable frame that keeps its aspect ratio. On X11 the
// framework keeps the aspect ratio only with its own resizer, which the desktop's title bar
// replaces, so the square's limits ride on every write of the size hints the framework makes.
class SquareFrame : private juce::Timer
{
public:
    explicit SquareFrame (juce::ResizableWindow& window);
    ~SquareFrame() override;

    // Puts the window, not yet on the desktop, on it and shows it: as large as fits up to its
    // present side, centred in the work area, and centred again with its frame once the window
    // manager has put one around it.
    void showCentred();

    // The window tells of each move and resize, as it happens, and of its painting.
    void windowMoved();
    void windowResized();
    void windowPainted();

private:
    void timerCallback() override;
    void centreWithFrameOnce();
    void describeToWindowManager();
    void squareLater();
    void makeSquare();
    void askForSide (int side);
    int sideMeant (juce::Rectangle<int> size) const;
    int smallestSide() const;
    int largestAllowedSide() const;
    int largestFittingSide() const;
    juce::Rectangle<int> workArea() const;

    juce::ResizableWindow& window;
    int lastSquareSide = 600;
    bool squaringPending = false;
    juce::Rectangle<int> lastSquaredFrom;
    juce::uint32 lastSquaredAt = 0;
    bool waitingForFrame = false;
    bool painted = false;
    int framePolls = 0, squarePolls = 0;
    juce::pointer_sized_uint describedWindow = 0;

    JUCE_DECLARE_NON_COPYABLE (SquareFrame)
};
