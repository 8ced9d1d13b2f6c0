#pragma once

#include <functional>

#include <juce_events/juce_events.h>

namespace juce::detail
{
// The framework has no public way to run queued messages when modal loops are off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

// Runs the message loop as the program does until the condition holds; false when it still does
// not after the given time, which only a fault or a stuck machine takes.
inline bool runMessagesUntil (const std::function<bool()>& done, int milliseconds = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return done();
        if (!juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

// Runs the message loop for the given time, whatever happens: only for showing that something
// does not happen.
inline void runMessagesFor (int milliseconds)
{
    runMessagesUntil ([] { return false; }, milliseconds);
}

// Runs every message that is ready, until the loop would wait.
inline void runReadyMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
