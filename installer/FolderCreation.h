#pragma once

#include <juce_core/juce_core.h>

// Creates a folder with every missing parent, as juce::File::createDirectory does, but fails at
// once for a path the system cannot hold (PATH_MAX bytes or more): the framework makes the parents
// by recursing once per segment and copying the path each time, so a path of a hundred thousand
// segments would take seconds and gigabytes before failing all the same.
juce::Result createFolder (const juce::File& folder);

// True for a path the system can hold: shorter than PATH_MAX bytes with its terminating zero.
bool fitsPathLimit (const juce::File& file);

// Makes a folder with every missing parent and syncs the folder that holds each one made: a made folder
// outlasts a power cut only once the name is written in its parent, and until then could vanish with the
// bundle the screen said was in place. Another installer may make the same folders at the same moment,
// and then making one fails although it is there afterwards, which is all that counts.
bool makeDurableFolder (const juce::File& folder);
