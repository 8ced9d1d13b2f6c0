#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// Walks of a file tree through the system's calls, which report every failure that the framework's
// own walks pass over.

// The names in a folder but "." and ".."; empty when it cannot be read.
std::vector<std::string> namesIn (const std::string& folder);

// Removes a file, a link (never its target) or a folder with all it holds, giving the owner access
// to its folders on the way down; true when nothing stands at the path afterwards.
bool removeTree (const juce::File& file);
bool removePath (const std::string& path);

// Adds the files below folder (at any depth) whose name ends with ending to found, opening up the
// user's folders on the way as removePath does; false when a folder on the way cannot be read, as then
// what it holds is unknown. Links are never entered.
bool findFilesEndingWith (const std::string& folder, const std::string& ending,
                          std::vector<std::string>& found);

// Starts writing a file's data to the disk without waiting for it, so that the disk works while the
// next files are unpacked and the sync of the whole tree finds little left to wait for.
void startWriteback (const juce::File& file);

// Writes every file and folder below folder, and the folder itself, through to the disk.
bool syncTree (const juce::File& folder);

// Writes a folder's own entries through to the disk: the names it holds, not what they hold.
bool syncFolder (const juce::File& folder);

// True only when a look at the path finds that nothing can stand there: no such name, a file where a
// folder on the way should be, or a path longer than any the system can hold. A look that fails for another
// reason (a folder on the way that cannot be searched, say) tells nothing.
bool isGone (const juce::File& file);

// True when the nearest folder standing on the way to file is encrypted (fscrypt, version 2 policy) and
// its key is not there, as in a locked home: the names in it are shown encrypted, so that every look
// for a name finds nothing although it may stand there. Older policies keep their keys where a
// process cannot cheaply ask, and pass as unlocked.
bool isInLockedEncryptedFolder (const juce::File& file);

// True for a folder marked append-only or immutable, where no name can be taken out; false also where
// its flags cannot be read.
bool keepsEveryName (const std::string& folder);
