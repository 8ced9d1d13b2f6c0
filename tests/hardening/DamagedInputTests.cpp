// Settings files and module information that the framework's parsers hang or crash on, or read
// past their end: each is handled in a child process, so a hang or a crash fails its case alone.
// They must be treated as files that cannot be parsed, while files that parse keep doing so.

#include "installer/BundleStatus.h"
#include "installer/Settings.h"

#include "HardeningSupport.h"

#include <gtest/gtest.h>

namespace
{
// What the settings step made of a file: the VST3 folder (relative to the home), the folders it
// created and whether it left the file as it was.
std::string settleSettings (const std::string& fileBytes)
{
    ScopedHome home;
    auto settingsFolder = home / "Music/Korvane";
    auto settingsFile = settingsFolder.getChildFile ("PluginManagerSettings.txt");
    writeBytes (settingsFile, fileBytes);
    auto before = snapshot (home.folder);

    std::array<juce::File, 3> folders{home / ".vst3", home / ".clap", home / ".lv2"};
    readOrWriteSettings (settingsFolder, folders);

    std::string created;

    for (const auto& [path, what] : snapshot (home.folder))
        if (before.count (path) == 0)
            created += " " + path;

    auto unchanged = snapshot (home.folder).at ("Music/Korvane/PluginManagerSettings.txt") ==
                     before.at ("Music/Korvane/PluginManagerSettings.txt");

    return "vst3 " + folders[0].getRelativePathFrom (home.folder).toStdString() + ", created" +
           (created.empty() ? " nothing" : created) + (unchanged ? ", file unchanged" : ", file changed");
}

std::string utf16 (const std::string& ascii)
{
    std::string bytes ("\xff\xfe");

    for (auto c : ascii)
        bytes += std::string ({c, '\0'});

    return bytes;
}

const std::string deepElements = []
{
    std::string text = "<r VST3_Path=\"~/v\">";

    for (int i = 0; i < 50000; ++i)
        text += "<a>";

    return text;
}();
} // namespace

TEST (DamagedInput, SettingsFilesTheParserCannotBeTrustedWithAreNotParsed)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };

    const Case cases[] = {
        {"a path saved in Latin-1", "<r VST3_Path=\"~/caf\xe9/x\"/>"},
        {"a byte that is never UTF-8 at the end", "<r VST3_Path=\"~/v\xff"},
        {"a zero byte in a character reference, then a byte that is never UTF-8",
         std::string ("<r VST3_Path=\"~/a&#x4") + '\0' + "~\xff"},
        {"a character reference cut off by the end", "<r VST3_Path=\"~/v&#x41"},
        {"a processing instruction followed by text inside the element",
         "<r VST3_Path=\"~/v\"><?note keep?>text</r>"},
        {"an entity that names itself", "<!DOCTYPE r [<!ENTITY e \"x&e;\">]><r VST3_Path=\"~/v\">&e;</r>"},
        {"an external document type", "<!DOCTYPE r SYSTEM \"/dev/zero\"><r VST3_Path=\"&e;\"/>"},
        {"fifty thousand nested elements", deepElements},
    };

    for (const auto& c : cases)
        EXPECT_EQ (runIsolated ([&] { return settleSettings (c.bytes); }),
                   "vst3 .vst3, created nothing, file unchanged")
            << c.what;
}

TEST (DamagedInput, SettingsFilesThatParseAreStillRead)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string outcome;
    };

    // The formats the file does not name keep their default folders, which are created.
    const std::string configured =
        "vst3 Plug-ins/VST3, created .clap .lv2 Plug-ins Plug-ins/VST3, file unchanged";
    const std::string element = "<r VST3_Path=\"~/Plug-ins/VST3\"/>";

    const Case cases[] = {
        {"declaration, comment and line ends",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<!-- mine -->\r\n" + element + "\r\n",
         configured},
        {"zero bytes after the element", element + std::string (4, '\0'), configured},
        {"UTF-16 with a byte-order mark", utf16 (element), configured},
        {"children, text and a character reference",
         "<r VST3_Path=\"~/Plug-ins/VST&#51;\"><a/>text<b>&amp;</b></r>", configured},
        {"a path in UTF-8", "<r VST3_Path=\"~/caf\xc3\xa9\"/>",
         "vst3 caf\xc3\xa9, created .clap .lv2 caf\xc3\xa9, file unchanged"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (runIsolated ([&] { return settleSettings (c.bytes); }), c.outcome) << c.what;
}

namespace
{
std::string versionOf (const std::string& moduleInfo)
{
    return runIsolated (
        [&]
        {
            ScopedHome home;
            auto bundle = home / "Veltrin 2.vst3";
            writeBytes (bundle.getChildFile ("Contents/Resources/moduleinfo.json"), moduleInfo);
            return "version " + getInstalledVersion (bundle, 0).toStdString();
        });
}

std::string nested (int depth)
{
    return "{ \"Version\": \"2.2.0\", \"Deep\": " + std::string ((size_t)depth, '[') +
           std::string ((size_t)depth, ']') + ", }";
}
} // namespace

TEST (DamagedInput, ModuleInformationTheParserCannotBeTrustedWithGivesNoVersion)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string version;
    };

    // A lead byte whose continuation bytes are missing reads as a blank to the parser, which then
    // steps over the bytes it announces: here a zero byte, and on into the text after it.
    const std::string acrossAZeroByte = "{" + std::string (9, '\xc9') + std::string (1, '\0') +
                                        std::string (5, '\xc9') + "{ \"Version\": \"9.9.9\" }";

    const Case cases[] = {
        {"as deep as module information gets", nested (20), "2.2.0"},
        {"a hundred thousand nested arrays", nested (100000), ""},
        {"a lead byte that steps over a zero byte", acrossAZeroByte, ""},
        {"Latin-1 text that the framework keeps as UTF-8",
         "{ \"Vendor\": \"Soci\xe9t\xe9\", \"Version\": \"2.2.0\" }", ""},
        {"a byte that is never UTF-8, so the framework reads Windows-1252",
         "{ \"Vendor\": \"\xff\", \"Version\": \"2.2.0\" }", "2.2.0"},
        {"zero bytes after the object", "{ \"Version\": \"2.2.0\" }" + std::string (4, '\0'), "2.2.0"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (versionOf (c.text), "version " + c.version) << c.what;
}
