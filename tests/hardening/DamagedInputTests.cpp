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
    ScratchHome home;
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

TEST (DamagedInput, ModuleInformationNestedTooDeepGivesNoVersion)
{
    struct Case
    {
        const char* what;
        int depth;
        std::string version;
    };

    const Case cases[] = {
        {"as deep as module information gets", 20, "2.2.0"},
        {"a hundred thousand nested arrays", 100000, ""},
    };

    for (const auto& c : cases)
    {
        auto report = runIsolated (
            [&]
            {
                ScratchHome home;
                auto bundle = home / "Veltrin 2.vst3";
                std::string text = "{ \"Version\": \"2.2.0\", \"Deep\": ";

                for (int i = 0; i < c.depth; ++i)
                    text += "[";

                for (int i = 0; i < c.depth; ++i)
                    text += "]";

                writeBytes (bundle.getChildFile ("Contents/Resources/moduleinfo.json"), text + ", }");
                return "version " + getInstalledVersion (bundle, 0).toStdString();
            });

        EXPECT_EQ (report, "version " + c.version) << c.what;
    }
}
