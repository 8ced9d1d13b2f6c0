#include "installer/FolderCreation.h"

#include "installer/FileTree.h"

#include <climits>
#include <vector>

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

namespace
{
// Every folder from the highest missing one down to folder.
std::vector<juce::File> missingFolders (const juce::File& folder)
{
    std::vector<juce::File> missing;

    for (auto f = folder; isGone (f) && f != f.getParentDirectory(); f = f.getParentDirectory())
        missing.insert (missing.begin(), f);

    return missing;
}
} // namespace

bool makeDurableFolder (const juce::File& folder)
{
    // Walking up a path that long would copy it once per segment.
    if (!fitsPathLimit (folder))
        return false;

    auto missing = missingFolders (folder);

    for (int attempt = 0; attempt < 8 && !folder.isDirectory(); ++attempt)
        createFolder (folder);

    if (!folder.isDirectory())
        return false;

    for (const auto& made : missing)
        if (!syncFolder (made.getParentDirectory()))
            return false;

    return true;
}
