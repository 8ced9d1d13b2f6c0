#include "installer/FolderCreation.h"

#include <climits>

bool fitsPathLimit (const juce::File& file)
{
    // PATH_MAX counts the terminating zero byte.
    return file.getFullPathName().getNumBytesAsUTF8() < (size_t)PATH_MAX;
}

juce::Result createFolder (const juce::File& folder)
{
    if (!fitsPathLimit (folder))
        return juce::Result::fail ("The path is longer than the system allows");

    return folder.createDirectory();
}
