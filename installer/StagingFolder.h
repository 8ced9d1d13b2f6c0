#pragma once

#include <juce_core/juce_core.h>

// A hidden folder inside an install folder that a run unpacks a new bundle into and sets the old one
// aside in. A lock on a file inside it marks it as its run's: the system drops the lock however the
// process ends, where a process id could be another process's after a reboot or in a namespace. On a
// file system that gives no locks a run goes on without one and leaves other runs' folders alone.
class StagingFolder
{
public:
    // Makes a fresh one inside installFolder; isValid() tells whether that worked. Nothing is made in
    // an append-only or immutable folder, where nothing made could be removed again.
    explicit StagingFolder (const juce::File& installFolder);
    ~StagingFolder();

    bool isValid() const { return lockFd >= 0; }
    const juce::File& getFile() const { return folder; }

    // Removes the folder with all it holds; false when something stays. What stays is then renamed
    // so that no host scanning the install folder's sub-folders takes it for a bundle. The folder is
    // no longer valid once it is gone.
    bool remove();

    // Removes the staging folders in installFolder whose run has ended; never one whose run is alive.
    static void removeEnded (const juce::File& installFolder);

    // True for a name that a staging folder may have, so that no archive member can take it.
    static bool isStagingName (const juce::String& name);

private:
    juce::File folder;
    int lockFd = -1;

    JUCE_DECLARE_NON_COPYABLE (StagingFolder)
};
