#pragma once

#include <juce_core/juce_core.h>

// A new bundle is unpacked into a hidden folder inside the install folder, named after the process
// that made it, and moved into place from there.

// Makes a fresh staging folder inside installFolder; an invalid file when none could be made.
juce::File makeStagingFolder (const juce::File& installFolder);

// Removes the staging folders in installFolder whose process no longer runs.
void removeStaleStagingFolders (const juce::File& installFolder);

// True for a name that a staging folder may have, so that no archive member can take it.
bool isStagingName (const juce::String& name);

// Removes a file, a link (never its target) or a folder with all it holds, giving the owner access
// to its folders on the way down; true when nothing stands at the path afterwards.
bool removeTree (const juce::File& file);

// Writes every file and folder below folder, and the folder itself, through to the disk.
bool syncTree (const juce::File& folder);
