// Before Xlib's headers, whose macros would otherwise replace names in the test framework's.
#include <gtest/gtest.h>

#include "app/FrameworkDisplay.h"
#include "app/SquareFrame.h"
#include "tests/app/MessageLoop.h"
#include "tests/support/PointerDriver.h"

#include <X11/Xutil.h>

namespace
{
// Stands in for whatever writer of size hints the framework had before the frame came.
std::vector<XSizeHints> written;

// Keeps a copy of each hints structure, so the test reads the last one written after the frame has
// passed it on.
void recordSizeHints (::Display*, ::Window, XSizeHints* hints)
{
    if (hints != nullptr)
        written.push_back (*hints);
}

// Asks the server for the width under the framework's lock, since this shares the framework's
// connection; the answer is in server pixels.
int physicalWidth (juce::Component& window)
{
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XGetGeometry (frameworkDisplay(),
                  (::Window) (juce::pointer_sized_uint)window.getPeer()->getNativeHandle(), &root, &x, &y,
                  &width, &height, &border, &depth);
    return (int)width;
}
} // namespace

// The limits are the server's pixels, which on a scaled desktop are not the framework's.
TEST (SquareFrame, SizeHintsCarryTheSquaresLimitsThroughTheWriterFoundAndGiveItBack)
{
    ASSERT_TRUE (PointerDriver::onPrivateDisplay());
    ignoreXErrorsAsTheApplicationDoes();
    // Replacing the framework's writer before any frame exists means the frame finds
    // recordSizeHints as the writer it must pass hints to.
    auto& writer = juce::X11Symbols::getInstance()->xSetWMNormalHints;
    const auto xlibsWriter = writer;
    writer = recordSizeHints;

    // At scale 2 the server's pixels differ from the component's units, so a limit passed through
    // without converting would fail.
    for (const auto scale : {1.0f, 2.0f})
    {
        juce::Desktop::getInstance().setGlobalScaleFactor (scale);
        written.clear();
        {
            juce::DocumentWindow window ("square", juce::Colours::black, juce::DocumentWindow::allButtons,
                                         false);
            window.setUsingNativeTitleBar (true);
            window.setResizable (true, true);
            // The square keeps only the range both sides allow: from max(200, 150) = 200 to
            // min(400, 450) = 400, which is why min_height must equal min_width.
            window.setResizeLimits (200, 150, 400, 450);
            window.setSize (300, 300);
            SquareFrame frame (window);
            frame.showCentred();
            ASSERT_TRUE (runMessagesUntil ([&] { return !written.empty() && physicalWidth (window) > 0; }))
                << "scale " << scale << ": no size hints reached the writer the frame found";

            // For example, a 300-wide window reported as 600 server pixels gives 2, so the
            // expected hints become 400 and 800.
            const auto physical = (double)physicalWidth (window) / window.getWidth();
            const auto& hints = written.back();
            EXPECT_EQ (hints.flags & (PMinSize | PMaxSize | PAspect), PMinSize | PMaxSize | PAspect)
                << "scale " << scale;
            EXPECT_EQ (hints.min_aspect.x, 1);
            EXPECT_EQ (hints.min_aspect.y, 1);
            EXPECT_EQ (hints.max_aspect.x, 1);
            EXPECT_EQ (hints.max_aspect.y, 1);
            EXPECT_EQ (hints.min_width, juce::roundToInt (200 * physical)) << "scale " << scale;
            EXPECT_EQ (hints.min_height, hints.min_width) << "scale " << scale;
            EXPECT_EQ (hints.max_width, juce::roundToInt (400 * physical)) << "scale " << scale;
            EXPECT_EQ (hints.max_height, hints.max_width) << "scale " << scale;
        }
        // The frame has gone at the end of the block, and the writer must again be the one it
        // found.
        EXPECT_EQ (writer, recordSizeHints) << "scale " << scale << ": the frame kept its hook when it went";
    }

    // Restores the scale and Xlib's writer, so later tests start from the framework's own state.
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    writer = xlibsWriter;
}
