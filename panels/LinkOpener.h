#pragma once

#include <juce_core/juce_core.h>

// Hands a link to the desktop's opener with the same command the framework would use,
// but collects the process it starts: the framework leaves one finished child behind
// per link for as long as the program runs.
class LinkOpener
{
public:
    // The shell command that opens the link: "xdg-open" first, then the usual browsers.
    static juce::String commandFor (const juce::URL& link);

    // Starts the command in a process of its own, which gets only standard input, output and
    // error of the program's descriptors; false when no process could be started.
    static bool open (const juce::URL& link);
};
