#include "app/StartConditions.h"

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
std::string environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? value : "";
}

// An unset HOME leaves the home folder to the password database, which is sound.
std::string homeProblem()
{
    if (std::getenv ("HOME") == nullptr)
        return {};
    const auto home = environment ("HOME");
    if (home.empty() || home.front() != '/')
        return "HOME is not an absolute path (\"" + home + "\")";
    return {};
}

bool hasVisual (Display* display, XVisualInfo wanted, long mask)
{
    int count = 0;
    XVisualInfo* found = XGetVisualInfo (display, mask, &wanted, &count);
    if (found != nullptr)
        XFree (found);
    return count > 0;
}

// The framework draws into 16 or 24-bit visuals of any kind, or into a 32-bit true-colour one
// with eight bits a channel.
bool hasUsableVisual (Display* display)
{
    XVisualInfo wanted{};
    wanted.screen = DefaultScreen (display);
    const long screenAndDepth = VisualScreenMask | VisualDepthMask;
    for (const int depth : {24, 16})
    {
        wanted.depth = depth;
        if (hasVisual (display, wanted, screenAndDepth))
            return true;
    }

    wanted.depth = 32;
    wanted.c_class = TrueColor;
    wanted.red_mask = 0xff0000;
    wanted.green_mask = 0x00ff00;
    wanted.blue_mask = 0x0000ff;
    wanted.bits_per_rgb = 8;
    return hasVisual (display, wanted,
                      screenAndDepth | VisualClassMask | VisualRedMaskMask | VisualGreenMaskMask |
                          VisualBlueMaskMask | VisualBitsPerRGBMask);
}

// The framework would try ":0.0" in place of an unset DISPLAY; a desktop without one
// offers no X server to this program, whatever happens to listen there.
std::string displayProblem()
{
    const auto name = environment ("DISPLAY");
    if (name.empty())
    {
        if (!environment ("WAYLAND_DISPLAY").empty())
            return "no X11 display: DISPLAY is not set (on Wayland this program needs Xwayland)";
        return "no X11 display: DISPLAY is not set";
    }

    Display* display = XOpenDisplay (name.c_str());
    if (display == nullptr)
        return "cannot open the X11 display \"" + name + "\"";

    const bool usable = hasUsableVisual (display);
    XCloseDisplay (display);
    if (!usable)
        return "the X11 display \"" + name + "\" has no 16, 24 or 32-bit colour visual";
    return {};
}
} // namespace

std::string StartConditions::problem()
{
    auto problem = homeProblem();
    if (problem.empty())
        problem = displayProblem();
    return problem;
}
