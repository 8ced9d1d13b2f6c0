#include "app/EndSignals.h"

#include "app/FrameworkDisplay.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "ProjectInfo.h"

namespace
{
// A handler may do little more than write; the message loop hears the pipe once the message thread
// is free, which during a run is when the run has ended.
int signalPipe[2] = {-1, -1};

// Posted with each end signal for the watch on the display, which the message thread may be waiting
// on when the signal comes.
sem_t endAsked;
int displayConnection = -1;

// The end of a program without a run takes a fraction of the first; a display on a busy machine answers
// a new connection well within the second.
constexpr auto endWait = std::chrono::seconds (5);
constexpr auto answerWait = std::chrono::seconds (10);

void onEndSignal (int)
{
    auto savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] auto written = ::write (signalPipe[1], &byte, 1);
    ::sem_post (&endAsked);
    errno = savedErrno;
}

void onBrokenPipe (int) {}

void onSignalHeard (int fd)
{
    char bytes[64];

    while (::read (fd, bytes, sizeof (bytes)) > 0)
    {
    }

    juce::JUCEApplicationBase::quit();
}

struct Probe
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false, answered = false;
};

void probeDisplay (std::shared_ptr<Probe> probe)
{
    Display* display = XOpenDisplay (nullptr);
    const bool answered = display != nullptr;
    if (answered)
        XCloseDisplay (display);
    const std::lock_guard<std::mutex> hold (probe->lock);
    probe->done = true;
    probe->answered = answered;
    probe->finished.notify_one();
}

// A connection of its own, on a thread of its own: a server that does not answer keeps that thread
// waiting for good, and the program is about to end.
bool displayAnswers()
{
    auto probe = std::make_shared<Probe>();
    std::thread (probeDisplay, probe).detach();
    std::unique_lock<std::mutex> hold (probe->lock);
    return probe->finished.wait_for (hold, answerWait, [&probe] { return probe->done; }) && probe->answered;
}

// A server that no longer answers holds the message thread in Xlib, before or after it has heard the
// signal, and the end through the message loop never comes. Cutting the connection turns the silence
// into a lost display, which ends the program; a run under way makes no X call and finishes first.
void watchTheEnd()
{
    int waited = 0;
    do
        waited = ::sem_wait (&endAsked);
    while (waited != 0 && errno == EINTR);
    if (waited != 0)
        return;

    do
        std::this_thread::sleep_for (endWait);
    while (displayAnswers());

    ::shutdown (displayConnection, SHUT_RDWR);
}

void takeSignal (int number, void (*handler) (int))
{
    // Restarted calls, so that a signal never makes a file-system call of the run fail.
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (number, &action, nullptr);
}
} // namespace

void quitOnEndSignals()
{
    // Close-on-exec, so that no program the installer starts holds the pipe.
    if (signalPipe[0] >= 0 || ::pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (signalPipe[0], onSignalHeard);

    ::sem_init (&endAsked, 0, 0);
    if (auto* display = frameworkDisplay())
    {
        displayConnection = ConnectionNumber (display);
        std::thread (watchTheEnd).detach();
    }

    // The framework has set its own SIGINT handler by now, one that interrupts the calls of a run.
    for (const int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        takeSignal (number, onEndSignal);
}

// A handler rather than SIG_IGN: an ignored signal stays ignored in the programs the installer
// starts, and they expect the default.
void ignoreBrokenPipes()
{
    takeSignal (SIGPIPE, onBrokenPipe);
}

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
