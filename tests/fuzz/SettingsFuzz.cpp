// Arbitrary bytes as the settings file: the step must not crash, must leave the file as it is,
// and may create no folder but the install folders the file names (with their parents).

#include "installer/Settings.h"

#include "Confinement.h"

#include <array>
#include <set>

namespace
{
const char* const pathAttributes[] = {"VST3_Path", "CLAP_Path", "LV2_Path"};

juce::File root, home, workingFolder;

std::array<juce::File, 3> defaultFolders()
{
    return {home.getChildFile (".vst3"), home.getChildFile (".clap"), home.getChildFile (".lv2")};
}

// The folder a path value stands for, as the settings step reads it.
juce::File folderOf (const juce::String& value, const juce::File& fallback)
{
    if (value.isEmpty())
        return fallback;

    if (juce::File::isAbsolutePath (value))
        return juce::File (value);

    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

// By the path's text: the framework's own test recurses without end on a path without a slash
// (the framework keeps "~name/x" for an unknown user as it is).
bool isBelow (const juce::File& folder, const juce::File& parent)
{
    return folder.getFullPathName().startsWith (parent.getFullPathName() + "/");
}

bool isInsideRoot (const juce::File& folder)
{
    return folder == root || isBelow (folder, root) || !juce::File::isAbsolutePath (folder.getFullPathName());
}

std::set<juce::String> foldersBelowRoot()
{
    std::set<juce::String> folders;

    for (const auto& [path, what] : snapshot (root))
        if (what == "dir")
            folders.insert (path);

    return folders;
}

// The settings step's parse, as it promises it: a file that is not UTF-8, or holds a processing
// instruction past the declaration, a document type or more than a thousand tags, does not parse.
std::unique_ptr<juce::XmlElement> parseAsPromised (const juce::String& fileText)
{
    auto* bytes = reinterpret_cast<const uint8_t*> (fileText.toRawUTF8());

    for (size_t i = 0; bytes[i] != 0;)
    {
        auto lead = bytes[i++];
        int continuations = lead < 0x80   ? 0
                            : lead < 0xc0 ? -1
                            : lead < 0xe0 ? 1
                            : lead < 0xf0 ? 2
                            : lead < 0xf8 ? 3
                                          : -1;

        if (continuations < 0)
            return {};

        while (continuations-- > 0)
            if ((bytes[i++] & 0xc0) != 0x80)
                return {};
    }

    // Read up to the first zero byte.
    auto text = juce::String::fromUTF8 (fileText.toRawUTF8());
    auto body = text.trimStart();

    if (body.startsWith ("<?xml"))
        body = body.fromFirstOccurrenceOf ("?>", false, false);

    if (body.contains ("<?") || text.contains ("<!DOCTYPE") ||
        text.length() - text.removeCharacters ("<").length() > 1000)
        return {};

    return juce::XmlDocument::parse (text + "\n");
}

void resetScratch()
{
    for (const auto& child : root.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                  juce::File::FollowSymlinks::no))
        child.deleteRecursively (false);

    require (home.getChildFile ("Music/Korvane").createDirectory().wasOk(),
             "the settings folder can be made");
    require (workingFolder.createDirectory().wasOk(), "the working folder can be made");
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    root = makeScratchRoot ("kv-fuzz-settings");
    home = root.getChildFile ("home");
    workingFolder = root.getChildFile ("work");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    resetScratch();

    // Relative paths in the file are taken from the working directory, which must lie inside the root.
    require (workingFolder.setAsCurrentWorkingDirectory(), "the working folder can be entered");
    confineTo (root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Confined confined;

    resetScratch();
    auto settingsFolder = home.getChildFile ("Music/Korvane");
    auto settingsFile = settingsFolder.getChildFile ("PluginManagerSettings.txt");
    writeBytes (settingsFile, data, size);
    auto written = readBytes (settingsFile);

    auto defaults = defaultFolders();
    auto expected = defaults;
    auto parsed = parseAsPromised (settingsFile.loadFileAsString());

    if (parsed != nullptr)
    {
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = folderOf (parsed->getStringAttribute (pathAttributes[i]), defaults[i]);

        // Folders elsewhere on this machine would really be created: such inputs are not run.
        for (const auto& folder : expected)
            if (!isInsideRoot (folder))
                return 0;
    }

    auto before = foldersBelowRoot();
    auto folders = defaults;
    readOrWriteSettings (settingsFolder, folders);
    auto after = foldersBelowRoot();

    require (readBytes (settingsFile) == written, "a settings file that is there is never rewritten");
    require (folders == expected, "the folders are the ones the file names, else the defaults");

    for (const auto& path : after)
    {
        if (before.count (path) != 0)
            continue;

        require (parsed != nullptr, "a file that does not parse creates no folder");

        auto made = root.getChildFile (path);
        auto named = false;

        for (const auto& folder : expected)
            named = named || folder == made || isBelow (folder, made);

        require (named, "only the named folders and their parents are created");
    }

    for (const auto& [path, what] : snapshot (root))
        require (what == "dir" || path == settingsFile.getRelativePathFrom (root),
                 "the step writes no file but the settings file");

    return 0;
}
