#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// A fresh home folder for the lifetime of a test: HOME points at it, and is put back afterwards.
class ScopedHome
{
public:
    ScopedHome()
    {
        if (auto* previous = std::getenv ("HOME"))
            previousHome = previous;

        // Test binaries may run side by side, so the name must be taken atomically.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("kv-test-home-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        auto* made = ::mkdtemp (pattern.data());
        if (made == nullptr)
            std::abort(); // without a home of its own a test could touch the real one

        folder = juce::File (juce::String (made));
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previousHome.isNotEmpty())
            ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");

        folder.deleteRecursively (false);
    }

    juce::File operator/ (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    juce::File folder;

private:
    juce::String previousHome;
};
