#include "app/EndSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// A handler may do little more than write; the message loop hears the pipe once the message thread
// is free, which during a run is when the run has ended.
int signalPipe[2] = {-1, -1};

void onEndSignal (int)
{
    auto savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] auto written = ::write (signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void onSignalHeard (int fd)
{
    char bytes[64];

    while (::read (fd, bytes, sizeof (bytes)) > 0)
    {
    }

    juce::JUCEApplicationBase::quit();
}
} // namespace

void quitOnEndSignals()
{
    // Close-on-exec, so that no program the installer starts holds the pipe.
    if (signalPipe[0] >= 0 || ::pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (signalPipe[0], onSignalHeard);

    // Restarted calls, so that a signal never makes a file-system call of the run fail.
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, nullptr);
    ::sigaction (SIGHUP, &action, nullptr);
}

#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>

#include "ProjectInfo.h"

namespace
{
int sayDisplayLost (Display*)
{
    std::fprintf (stderr, "%s: the connection to the X11 display was lost\n", ProjectInfo::projectName);
    std::fflush (stderr);
    std::_Exit (1);
}
} // namespace

void reportLostDisplay()
{
    XSetIOErrorHandler (sayDisplayLost);
}
