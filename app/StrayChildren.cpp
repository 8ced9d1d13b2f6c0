#include "app/StrayChildren.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A child belongs to the thread that started it, so every thread's list is read.
std::vector<pid_t> currentChildren()
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream list (task.path() / "children");
        for (pid_t child = 0; list >> child;)
            children.push_back (child);
    }
    return children;
}

void waitFor (pid_t child)
{
    while (waitpid (child, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

StrayChildren::StrayChildren()
{
    for (const auto child : currentChildren())
        watch (child);
}

StrayChildren::~StrayChildren()
{
    for (const auto& [pidDescriptor, child] : watched)
    {
        juce::LinuxEventLoop::unregisterFdCallback (pidDescriptor);
        close (pidDescriptor);
    }
}

// A process descriptor turns readable when the process ends. Kernels without them get a thread
// that sleeps in waitpid until then.
void StrayChildren::watch (pid_t child)
{
    const auto pidDescriptor = (int)syscall (SYS_pidfd_open, child, 0);
    if (pidDescriptor < 0)
    {
        if (errno != ESRCH)
            std::thread (waitFor, child).detach();
        return;
    }
    watched[pidDescriptor] = child;
    juce::LinuxEventLoop::registerFdCallback (pidDescriptor, [this] (int fd) { collect (fd); });
}

void StrayChildren::collect (int pidDescriptor)
{
    const auto found = watched.find (pidDescriptor);
    if (found == watched.end())
        return;
    juce::LinuxEventLoop::unregisterFdCallback (pidDescriptor);
    close (pidDescriptor);
    waitFor (found->second);
    watched.erase (found);
}
