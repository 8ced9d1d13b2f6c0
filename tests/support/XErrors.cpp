#include <X11/Xlib.h>

// A standalone JUCE application ignores X errors; a test binary is not one, so Xlib's default
// handler would end the process at the first refused request (an Xvfb without a window manager
// lacks atoms such as WM_PROTOCOLS that JUCE sets on every window).
void ignoreXErrorsAsTheApplicationDoes()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
