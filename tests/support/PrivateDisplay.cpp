#include "tests/support/PrivateDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Hover and press follow the X server's one pointer, which every client of a display shares: test
// processes that run side by side on one display would move it under each other. So this binary
// starts an X server of its own before the framework connects. When none can be started it connects
// to no display at all, and the tests that need one fail: a shared display would let them pass or
// fail by what other processes do.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        int fds[2];

        // Whatever happens below, the display the process was started with is never used.
        ::unsetenv ("DISPLAY");

        if (::pipe (fds) != 0)
        {
            problem = "no pipe for the X server's display number";
            return;
        }

        const auto parent = ::getpid();
        server = ::fork();

        if (server == 0)
            runServer (fds, parent);

        ::close (fds[1]);

        if (server > 0)
        {
            const auto number = readDisplayNumber (fds[0]);

            if (number.empty())
            {
                problem = "Xvfb did not start, or did not report a display number within 20 seconds";
                std::fprintf (stderr, "%s\n", problem.c_str());
                stop();
            }
            else
            {
                ::setenv ("DISPLAY", (":" + number).c_str(), 1);
            }
        }
        else
        {
            problem = "no process for the X server";
        }

        ::close (fds[0]);
    }

    ~PrivateDisplay() { stop(); }

    std::string problem;

    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;

private:
    [[noreturn]] static void runServer (const int fds[2], pid_t parent)
    {
        // The server ends with this process, also when a crash or a timeout ends it.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);

        if (::getppid() != parent)
            ::_exit (1);

        ::close (fds[0]);
        const int quiet = ::open ("/dev/null", O_WRONLY);
        ::dup2 (quiet, STDOUT_FILENO);
        ::dup2 (quiet, STDERR_FILENO);

        // -displayfd: the server takes the first free display number and writes it once it accepts
        // connections, so parallel processes never race for a number.
        const auto fd = std::to_string (fds[1]);
        ::execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                  "1280x1024x24", static_cast<char*> (nullptr));
        ::_exit (127);
    }

    // The display number, or nothing when the server ended or did not answer in time.
    static std::string readDisplayNumber (int fd)
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds (20);
        std::string text;

        while (text.find ('\n') == std::string::npos)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

            if (left <= 0)
                return {};

            pollfd request{fd, POLLIN, 0};

            if (::poll (&request, 1, static_cast<int> (left)) <= 0)
                continue;

            char buffer[32];
            const auto got = ::read (fd, buffer, sizeof (buffer));

            if (got <= 0)
                return {};

            text.append (buffer, static_cast<size_t> (got));
        }

        text.resize (text.find ('\n'));
        return text;
    }

    void stop()
    {
        if (server <= 0)
            return;

        ::kill (server, SIGTERM);
        ::waitpid (server, nullptr, 0);
        server = -1;
    }

    pid_t server = -1;
};

const PrivateDisplay privateDisplay;
} // namespace

std::string privateDisplayProblem()
{
    return privateDisplay.problem;
}
