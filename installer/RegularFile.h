#pragma once

#include <juce_core/juce_core.h>

// Far above any settings file or module information a person or a build would write.
constexpr size_t largestRegularFileRead = 1024 * 1024;

// Reads a regular file (a link to one is followed) of at most largestRegularFileRead bytes into
// contents. Anything else fails at once: a named pipe would wait for a writer for ever, and a device
// such as /dev/zero would never end.
bool readRegularFile (const juce::File& file, juce::MemoryBlock& contents);
