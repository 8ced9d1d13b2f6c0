#include "app/StartConditions.h"

#include "app/FrameworkDisplay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "ProjectInfo.h"

namespace
{
// A server that takes the connection and never answers (a stopped one, a listener that is no
// X server) or a connect that hangs (a host that drops packets) would keep the start waiting
// for ever; a forwarded display over a slow link answers well within this.
constexpr unsigned answerSeconds = 10;

// Made before the wait begins: the handler may only write what is ready.
std::string unansweredLine;
struct sigaction previousAlarm = {};

void onNoAnswer (int)
{
    [[maybe_unused]] auto written = ::write (STDERR_FILENO, unansweredLine.data(), unansweredLine.size());
    ::_exit (1);
}

// Xlib offers no bound on its waits; nothing is held yet that an end here would lose.
void startAnswerDeadline (const std::string& name)
{
    unansweredLine = std::string (ProjectInfo::projectName) + ": the X11 display \"" + name +
                     "\" did not answer within " + std::to_string (answerSeconds) + " seconds\n";
    struct sigaction action = {};
    action.sa_handler = onNoAnswer;
    sigemptyset (&action.sa_mask);
    ::sigaction (SIGALRM, &action, &previousAlarm);
    ::alarm (answerSeconds);
}

void endAnswerDeadline()
{
    ::alarm (0);
    ::sigaction (SIGALRM, &previousAlarm, nullptr);
}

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

std::string cannotOpen (const std::string& name)
{
    return "cannot open the X11 display \"" + name + "\"";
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

    startAnswerDeadline (name);
    Display* display = XOpenDisplay (name.c_str());
    const bool opened = display != nullptr;
    const bool usable = opened && hasUsableVisual (display);
    if (opened)
        XCloseDisplay (display);
    endAnswerDeadline();

    if (!opened)
        return cannotOpen (name);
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

bool StartConditions::frameworkDisplayOpens()
{
    const auto name = environment ("DISPLAY");
    startAnswerDeadline (name);
    auto* system = juce::XWindowSystem::getInstance();
    const bool opened = system->isX11Available() && system->getDisplay() != nullptr;
    endAnswerDeadline();
    if (opened)
        return true;

    std::fprintf (stderr, "%s: %s\n", ProjectInfo::projectName, cannotOpen (name).c_str());
    juce::JUCEApplicationBase::getInstance()->setApplicationReturnValue (1);
    juce::JUCEApplicationBase::quit();
    return false;
}
