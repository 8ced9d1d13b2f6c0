#include "panels/LinkOpener.h"

#include <cerrno>

#include <sys/wait.h>
#include <unistd.h>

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
