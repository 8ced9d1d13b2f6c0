#include "installer/FolderCreation.h"

#include <climits>

juce::Result createFolder (const juce::File& folder)
{
    // PATH_MAX counts the terminating zero byte.
    if (folder.getFullPathName().getNumBytesAsUTF8() >= (size_t)PATH_MAX)
        return juce::Result::fail ("The path is longer than the system allows");

    return folder.createDirectory();
}
