// Arbitrary bytes as the settings file. Promises that hold whatever the file says, without reading
// it as the step does: the step does not crash or hang, leaves the file byte for byte as it was,
// writes no other file, and makes no folder that the file does not name: every folder it makes (or
// tries to make outside the scratch folder, which is refused) has a name spelled out in the file,
// or is one of the default install folders. Where the file holds a reference or bytes that are not
// ASCII, which can spell any name, only the folder's place is checked.

#include "installer/Settings.h"

#include "Confinement.h"

#include <algorithm>
#include <array>
#include <set>

namespace
{
juce::File root, home, workingFolder;

std::array<juce::File, 3> defaultFolders()
{
    return {home.getChildFile (".vst3"), home.getChildFile (".clap"), home.getChildFile (".lv2")};
}

std::set<juce::String> foldersBelowRoot()
{
    std::set<juce::String> folders;

    for (const auto& [path, what] : snapshot (root))
        if (what == "dir")
            folders.insert (path);

    return folders;
}

void resetScratch()
{
    for (const auto& child : root.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                  juce::File::FollowSymlinks::no))
        child.deleteRecursively (false);

    require (home.getChildFile ("Music/Korvane").createDirectory().wasOk(),
             "the settings folder can be made");
    require (workingFolder.createDirectory().wasOk(), "the working folder can be made");

    // Relative paths in the file are taken from the working directory, which lies inside the root
    // and is made anew for each input: the one removed has no path any more.
    require (workingFolder.setAsCurrentWorkingDirectory(), "the working folder can be entered");
}

// A name can only be checked against the file's bytes where every byte stands for itself: the
// parser reads a reference, and also a byte above 127 that is no part of well-formed UTF-8
// (0xA6 alone is '&', say), as other characters.
bool spellsEveryCharacterOut (const std::string& bytes)
{
    return std::none_of (bytes.begin(), bytes.end(),
                         [] (char c) { return c == '&' || (unsigned char)c > 127; });
}

void requireNamed (const juce::File& folder, const std::string& bytes)
{
    auto isDefault = false;

    for (const auto& folderByDefault : defaultFolders())
        isDefault = isDefault || folder == folderByDefault;

    if (isDefault || !spellsEveryCharacterOut (bytes))
        return;

    auto named = bytes.find (folder.getFileName().toStdString()) != std::string::npos;

    if (!named)
        std::fprintf (stderr, "folder not named by the file: %s\n", folder.getFullPathName().toRawUTF8());

    require (named, "every folder made is one the file names");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    root = makeScratchRoot ("kv-fuzz-settings");
    home = root.getChildFile ("home");
    workingFolder = root.getChildFile ("work");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    resetScratch();

    // Folders that the file names elsewhere on this machine are refused, not made.
    confineTo (root);
    refuseFoldersOutside();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    resetScratch();
    auto settingsFolder = home.getChildFile ("Music/Korvane");
    auto settingsFile = settingsFolder.getChildFile ("PluginManagerSettings.txt");
    writeBytes (settingsFile, data, size);
    std::string bytes (reinterpret_cast<const char*> (data), size);

    auto before = foldersBelowRoot();
    confinement::refusedFolders().clear();
    auto folders = defaultFolders();

    {
        Confined confined;
        readOrWriteSettings (settingsFolder, folders);
    }

    require (readBytes (settingsFile) == bytes, "a settings file that is there is never rewritten");

    // Joined by hand: getChildFile takes a folder named "~" for the home folder.
    for (const auto& path : foldersBelowRoot())
        if (before.count (path) == 0)
            requireNamed (juce::File (root.getFullPathName() + "/" + path), bytes);

    for (const auto& path : confinement::refusedFolders())
        requireNamed (juce::File (juce::String::fromUTF8 (path.c_str())), bytes);

    for (const auto& [path, what] : snapshot (root))
        require (what == "dir" || path == settingsFile.getRelativePathFrom (root),
                 "the step writes no file but the settings file");

    return 0;
}
