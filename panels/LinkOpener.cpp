#include "panels/LinkOpener.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// One past the highest descriptor the process may hold; asked before the fork, since only
// async-signal-safe calls may follow it.
int descriptorLimit()
{
    rlimit limit{};
    if (getrlimit (RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1 << 20)
        return 1 << 20;
    return (int)limit.rlim_cur;
}

// The program's own descriptors (the framework's message pipe, the X connection, open files)
// carry no close-on-exec, so without this they would live on in the opener and in the browser
// it starts, for as long as that runs.
void closeAllButStandardDescriptors (int limit)
{
#ifdef SYS_close_range
    if (syscall (SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
#endif
    for (int fd = 3; fd < limit; ++fd)
        close (fd);
}
} // namespace

juce::String LinkOpener::commandFor (const juce::URL& link)
{
    auto text = link.toString (true);
    if (text.containsChar ('@') && !text.containsChar (':'))
        text = "mailto:" + text;

    const auto quoted = text.trim().quoted();
    juce::StringArray commands;
    for (auto opener : {"xdg-open", "/etc/alternatives/x-www-browser", "firefox", "mozilla", "google-chrome",
                        "chromium-browser", "opera", "konqueror"})
        commands.add (juce::String (opener) + " " + quoted);
    return commands.joinIntoString (" || ");
}

bool LinkOpener::open (const juce::URL& link)
{
    const auto command = commandFor (link);
    const char* const argv[] = {"/bin/sh", "-c", command.toRawUTF8(), nullptr};
    const auto limit = descriptorLimit();

    // The opener runs in a grandchild, which the system adopts and collects once the
    // child in between has ended; that child ends at once and is waited for here.
    const auto child = fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        if (fork() == 0)
        {
            setsid();
            closeAllButStandardDescriptors (limit);
            execv (argv[0], const_cast<char**> (argv));
        }
        _exit (0);
    }

    int status = 0;
    while (waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return true;
}
