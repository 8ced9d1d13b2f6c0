// Starts a program again and again and times each start until its window shows a given
// colour at a given pixel, that is until its first frame is painted.
//
//   startup_first_paint <runs> <x> <y> <RRGGBB> <program> [arguments...]
//
// Prints one time per run and the median, in milliseconds, and the median processor time
// (user and system, the program's and its children's) spent by then, and the median resident
// memory of the program then.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A window that goes away while it is looked at is no error here.
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}

long windowPid (Display* display, Window window, Atom pidAtom)
{
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                            &remaining, &data) == Success &&
        data != nullptr)
    {
        if (count == 1)
            pid = (long)*reinterpret_cast<unsigned long*> (data);
        XFree (data);
    }
    return pid;
}

bool isShown (Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The process's shown top-level window (the framework keeps hidden ones of its own), also
// when a window manager has put a frame around it.
Window findWindow (Display* display, Window parent, pid_t pid, Atom pidAtom, int depth)
{
    Window root, parentOut, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, parent, &root, &parentOut, &children, &count) == 0)
        return 0;

    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        if (windowPid (display, children[i], pidAtom) == pid && isShown (display, children[i]))
            found = children[i];
        else if (depth > 0)
            found = findWindow (display, children[i], pid, pidAtom, depth - 1);
    }

    if (children != nullptr)
        XFree (children);
    return found;
}

bool showsColour (Display* display, Window window, int x, int y, unsigned long colour)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable ||
        x >= attributes.width || y >= attributes.height)
        return false;

    XImage* image = XGetImage (display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    const auto pixel = XGetPixel (image, 0, 0) & 0xffffff;
    XDestroyImage (image);
    return pixel == colour;
}

struct StartTimes
{
    double wall = -1.0;
    double processor = 0.0;
    double residentMegabytes = 0.0;
};

// The program's resident memory in megabytes, from the VmRSS line of its status.
double residentMegabytes (pid_t pid)
{
    const auto path = "/proc/" + std::to_string (pid) + "/status";
    FILE* status = std::fopen (path.c_str(), "r");
    if (status == nullptr)
        return 0.0;

    char line[256];
    double kilobytes = 0.0;
    while (std::fgets (line, sizeof (line), status) != nullptr)
        if (std::sscanf (line, "VmRSS: %lf", &kilobytes) == 1)
            break;
    std::fclose (status);
    return kilobytes / 1024.0;
}

double milliseconds (const timeval& t)
{
    return (double)t.tv_sec * 1000.0 + (double)t.tv_usec / 1000.0;
}

StartTimes timeOneStart (Display* display, char** command, int x, int y, unsigned long colour)
{
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    const auto started = std::chrono::steady_clock::now();

    const pid_t pid = fork();
    if (pid == 0)
    {
        execv (command[0], command);
        _exit (127);
    }

    // The window is looked for afresh each time: the framework may replace the first
    // window it shows with another one.
    StartTimes times;
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds (20))
    {
        const auto window = findWindow (display, DefaultRootWindow (display), pid, pidAtom, 2);
        if (window != 0 && showsColour (display, window, x, y, colour))
        {
            times.wall =
                std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started)
                    .count();
            times.residentMegabytes = residentMegabytes (pid);
            break;
        }
        std::this_thread::sleep_for (std::chrono::microseconds (250));
    }

    // Killed outright, so that no work of its ending counts towards its processor time.
    kill (pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4 (pid, &status, 0, &usage);
    times.processor = milliseconds (usage.ru_utime) + milliseconds (usage.ru_stime);
    return times;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 6)
    {
        std::fprintf (stderr, "usage: %s <runs> <x> <y> <RRGGBB> <program> [arguments...]\n", argv[0]);
        return 2;
    }

    const int runs = std::atoi (argv[1]);
    const int x = std::atoi (argv[2]), y = std::atoi (argv[3]);
    const auto colour = std::strtoul (argv[4], nullptr, 16);

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler (ignoreErrors);

    std::vector<double> wall, processor, resident;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = timeOneStart (display, argv + 5, x, y, colour);
        if (start.wall < 0)
        {
            std::fprintf (stderr, "%s: no painted window within 20 s\n", argv[5]);
            return 1;
        }
        wall.push_back (start.wall);
        processor.push_back (start.processor);
        resident.push_back (start.residentMegabytes);
        std::printf ("%.1f ", start.wall);
    }

    std::sort (wall.begin(), wall.end());
    std::sort (processor.begin(), processor.end());
    std::sort (resident.begin(), resident.end());
    std::printf ("\nmedian %.1f ms\n", wall[wall.size() / 2]);
    std::printf ("processor median %.1f ms\n", processor[processor.size() / 2]);
    std::printf ("resident median %.1f MB\n", resident[resident.size() / 2]);
    XCloseDisplay (display);
    return 0;
}
