#pragma once

#include <map>

#include <sys/types.h>

#include <juce_events/juce_events.h>

// The framework asks gsettings for the desktop's scale and theme while it starts, and gives each
// answer only 200 ms: a slower one is neither waited for nor ended, and would stay a finished,
// uncollected child for as long as the program runs. Every child the process has when this is
// made is one of those, since nothing of ours has started any yet; each is collected when it
// ends, on the message thread, without a timer.
class StrayChildren
{
public:
    StrayChildren();
    ~StrayChildren();

private:
    void watch (pid_t child);
    void collect (int pidDescriptor);

    std::map<int, pid_t> watched;

    JUCE_DECLARE_NON_COPYABLE (StrayChildren)
};
