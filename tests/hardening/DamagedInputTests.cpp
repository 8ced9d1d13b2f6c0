// Settings files and module information that the framework's parsers hang or crash on, or read
// past their end: each is handled in a child process, so a hang or a crash fails its case alone.
// They must be treated as files that cannot be parsed, while files that parse keep doing so.

#include "installer/BundleStatus.h"
#include "installer/Settings.h"

#include "HardeningSupport.h"
#include "tests/support/TextBytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
// What the settings step made of a file: the VST3 folder (relative to the home), the folders it
// created and whether it left the file as it was.
std::string settleSettings (const std::string& fileBytes)
{
    // Each call gets a home of its own and writes the bytes as given, so zero bytes and bytes that
    // are not UTF-8 reach the parser untouched.
    ScopedHome home;
    auto settingsFolder = home / "Music/Korvane";
    auto settingsFile = settingsFolder.getChildFile ("PluginManagerSettings.txt");
    writeBytes (settingsFile, fileBytes);
    // Taken after the settings file and its folder exist, so that only what readOrWriteSettings
    // adds shows up below as created.
    auto before = snapshot (home.folder);

    // The defaults the settings step starts from. A file it accepts puts its VST3_Path in
    // folders[0], which the result reports; a refused file leaves .vst3.
    std::array<juce::File, 3> folders{home / ".vst3", home / ".clap", home / ".lv2"};
    readOrWriteSettings (settingsFolder, folders);

    std::string created;

    // Paths new since the snapshot, in the map's sorted order: a file naming ~/Plug-ins/VST3
    // yields " .clap .lv2 Plug-ins Plug-ins/VST3", and the default VST3 folder is not among them.
    for (const auto& [path, what] : snapshot (home.folder))
        if (before.count (path) == 0)
            created += " " + path;

    // Compares the file's kind and bytes as snapshot records them. at throws if the step removed
    // the file, which ends the child with a signal and fails the case.
    auto unchanged = snapshot (home.folder).at ("Music/Korvane/PluginManagerSettings.txt") ==
                     before.at ("Music/Korvane/PluginManagerSettings.txt");

    // A refused file gives "vst3 .vst3, created nothing, file unchanged": the default folder, no
    // folders made and the file left alone.
    return "vst3 " + folders[0].getRelativePathFrom (home.folder).toStdString() + ", created" +
           (created.empty() ? " nothing" : created) + (unchanged ? ", file unchanged" : ", file changed");
}

// The root and its descendants, depth elements deep in all.
std::string nestedElements (int depth, bool closed)
{
    // The root counts as the first element, so depth 1001 opens 1000 <a> elements. With closed
    // false nothing is closed and the document just stops; depth 3 closed gives <r
    // ...><a><a></a></a></r>.
    std::string text = "<r VST3_Path=\"~/Plug-ins/VST3\">";

    for (int i = 1; i < depth; ++i)
        text += "<a>";

    if (closed)
    {
        for (int i = 1; i < depth; ++i)
            text += "</a>";

        text += "</r>";
    }

    return text;
}
} // namespace

// A refused file must leave everything alone: the default VST3 folder stays, not even the default
// folders are created, and the file is not rewritten.
TEST (DamagedInput, SettingsFilesTheParserCannotBeTrustedWithAreNotParsed)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };

    // The two nesting cases meet the limit from above: 1001 elements are refused here, while
    // exactly 1000 are read in the next test.
    const Case cases[] = {
        {"a path saved in Latin-1, which the parser keeps as it stands", "<r VST3_Path=\"~/caf\xe9/x\"/>"},
        {"a byte FF that the parser keeps in a path", "<r VST3_Path=\"~/v\xff/abc\"/>"},
        {"a byte that is never UTF-8 at the end", "<r VST3_Path=\"~/v\xff"},
        {"a zero byte in a character reference, then a byte that is never UTF-8",
         std::string ("<r VST3_Path=\"~/a&#x4") + '\0' + "~\xff"},
        {"a character reference cut off by the end", "<r VST3_Path=\"~/v&#x41"},
        {"a processing instruction followed by text inside the element",
         "<r VST3_Path=\"~/v\"><?note keep?>text</r>"},
        {"an entity that names itself", "<!DOCTYPE r [<!ENTITY e \"x&e;\">]><r VST3_Path=\"~/v\">&e;</r>"},
        {"an external document type", "<!DOCTYPE r SYSTEM \"/dev/zero\"><r VST3_Path=\"&e;\"/>"},
        {"fifty thousand nested elements", nestedElements (50000, false)},
        {"a thousand and one nested elements", nestedElements (1001, true)},
        {"a processing instruction followed by a reference inside a nested element",
         "<r VST3_Path=\"~/v\"><a><?pi?>&amp;</a></r>"},
        {"references without an end, each of which the parser searches the rest of the file for",
         "<r VST3_Path=\"~/v\">" + std::string (300000, '&')},
        {"a document type closed by a lone continuation byte, which reads as '>'",
         "<!DOCTYPE\xbe<r VST3_Path=\"~/v\"/>"},
        {"a document type that is not UTF-8", "<!DOCTYPE r [ \xa0\xa0 ]><r VST3_Path=\"~/&e;\"/>"},
        {"lead bytes inside a comment that carry the parser past the end",
         "<r VST3_Path=\"~/v\" <!-- " + std::string (40, '\xe9') + " -->"},
    };

    // Each case runs in its own child, so one that hangs or crashes fails only itself; the
    // description labels the failure.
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
    // A one-element file naming ~/Plug-ins/VST3, used as the body of the cases that wrap it.
    const std::string element = "<r VST3_Path=\"~/Plug-ins/VST3\"/>";

    // Every case must end like the plain element, except the UTF-8 path. There the folder made
    // right under the home carries those same two bytes in its name.
    const Case cases[] = {
        {"a thousand nested elements", nestedElements (1000, true), configured},
        {"a processing instruction inside the root followed by an element",
         "<r VST3_Path=\"~/Plug-ins/VST3\"><?pi x?> <b/>text</r>", configured},
        {"declaration, comment and line ends",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<!-- mine -->\r\n" + element + "\r\n",
         configured},
        {"zero bytes after the element", element + std::string (4, '\0'), configured},
        {"UTF-16 with a byte-order mark", utf16LittleEndian (element), configured},
        {"children, text and a character reference",
         "<r VST3_Path=\"~/Plug-ins/VST&#51;\"><a/>text<b>&amp;</b></r>", configured},
        {"a path in UTF-8", "<r VST3_Path=\"~/caf\xc3\xa9\"/>",
         "vst3 caf\xc3\xa9, created .clap .lv2 caf\xc3\xa9, file unchanged"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (runIsolated ([&] { return settleSettings (c.bytes); }), c.outcome) << c.what;
}

// The framework's readers look at the byte after a UTF-8 mark even where the file ends there; the
// sanitizer build reports any such read. A mark before a whole document still leaves it readable.
TEST (DamagedInput, SettingsFilesOfAFewOddBytesAreReadWithinTheirEnd)
{
    // Each short odd encoding must be refused like a damaged file: the default folder stays and
    // nothing is created.
    for (const auto& file : shortOddEncodings())
        EXPECT_EQ (runIsolated ([&] { return settleSettings (file.bytes); }),
                   "vst3 .vst3, created nothing, file unchanged")
            << file.what;

    const std::string element = "<r VST3_Path=\"~/Plug-ins/VST3\"/>";

    // The same element behind a UTF-8 byte-order mark, and again as UTF-16 little-endian, must
    // still be read and must configure the VST3 folder.
    for (const auto& bytes : {"\xef\xbb\xbf" + element, utf16LittleEndian (element)})
        EXPECT_EQ (runIsolated ([&] { return settleSettings (bytes); }),
                   "vst3 Plug-ins/VST3, created .clap .lv2 Plug-ins Plug-ins/VST3, file unchanged");
}

namespace
{
// Lists every folder below root without entering links, as a sorted line with a leading space.
// Files are left out, so the settings file itself is never opened here.
std::string foldersBelow (const juce::File& root)
{
    juce::StringArray folders;

    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findDirectories,
                                                            juce::File::FollowSymlinks::no))
        folders.add (entry.getFile().getRelativePathFrom (root));

    folders.sort (false);
    return (" " + folders.joinIntoString (" ")).toStdString();
}

// As settleSettings, for a settings file that make puts in place, which may be no plain file and
// so is never read by the test itself.
std::string settleSettingsMadeBy (const std::function<void (const juce::File& settingsFile)>& make)
{
    ScopedHome home;
    auto settingsFolder = home / "Music/Korvane";
    auto settingsFile = settingsFolder.getChildFile ("PluginManagerSettings.txt");
    // Made first because make may put a pipe or link at the settings path, which needs its folder
    // to exist.
    settingsFolder.createDirectory();
    make (settingsFile);
    // Recorded after make, so the folders the case itself made, Music and Music/Korvane among
    // them, count as already there.
    auto before = foldersBelow (home.folder);
    // lstat describes the link itself rather than what it points to, and reads no content, so the
    // test opens neither a pipe nor a device.
    struct stat status = {};
    ::lstat (settingsFile.getFullPathName().toRawUTF8(), &status);

    std::array<juce::File, 3> folders{home / ".vst3", home / ".clap", home / ".lv2"};
    readOrWriteSettings (settingsFolder, folders);

    struct stat after = {};
    ::lstat (settingsFile.getFullPathName().toRawUTF8(), &after);
    // Inode, mode, size and modification time together show a file that was replaced, turned into
    // another kind, rewritten or written to.
    auto unchanged = after.st_ino == status.st_ino && after.st_mode == status.st_mode &&
                     after.st_size == status.st_size && after.st_mtime == status.st_mtime;

    // A refused file gives "vst3 .vst3, folders Music Music/Korvane, file unchanged". " (changed)"
    // follows the list whenever the step made or removed a folder.
    return "vst3 " + folders[0].getRelativePathFrom (home.folder).toStdString() + ", folders" +
           foldersBelow (home.folder) + (foldersBelow (home.folder) == before ? "" : " (changed)") +
           (unchanged ? ", file unchanged" : ", file changed");
}

// A named pipe that only its owner can read and write; opening it for reading waits until a writer
// appears.
void makeFifo (const juce::File& file)
{
    ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
}
} // namespace

// A pipe would wait for a writer for ever, a device would be read until memory runs out; a file far
// larger than any settings file is no settings file either.
TEST (DamagedInput, SettingsFilesThatAreNoRegularFileAreNotRead)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
        std::string outcome;
    };

    // Refused files leave only the two folders the case made, and no VST3 folder but the default.
    const std::string refused = "vst3 .vst3, folders Music Music/Korvane, file unchanged";
    const std::string element = "<r VST3_Path=\"~/Plug-ins/VST3\"/>";

    const Case cases[] = {
        {"a named pipe", makeFifo, refused},
        {"a link to /dev/zero",
         [] (const juce::File& f) { juce::File ("/dev/zero").createSymbolicLink (f, true); }, refused},
        {"a document type that names a pipe beside the file",
         [] (const juce::File& f)
         {
             // A pipe at the name the document type points to, so a parser that loaded it would
             // wait there.
             makeFifo (f.getSiblingFile ("types.dtd"));
             writeBytes (f, "<!DOCTYPE r SYSTEM \"types.dtd\"><r VST3_Path=\"~/&e;\"/>");
         },
         refused},
        {"a file of two megabytes",
         [&] (const juce::File& f) { writeBytes (f, element + std::string (2 * 1024 * 1024, ' ')); },
         refused},
        {"a link to a plain file elsewhere",
         [&] (const juce::File& f)
         {
             // Two parents up from Music/Korvane/PluginManagerSettings.txt is Music, whose sibling
             // puts the target at home/elsewhere.xml, outside the settings folder. The expected
             // outcome shows such a link is followed and read.
             auto target = f.getParentDirectory().getParentDirectory().getSiblingFile ("elsewhere.xml");
             writeBytes (target, element);
             target.createSymbolicLink (f, true);
         },
         "vst3 Plug-ins/VST3, folders .clap .lv2 Music Music/Korvane Plug-ins Plug-ins/VST3 (changed), "
         "file unchanged"},
        {"a document type that names a plain file beside the file",
         [] (const juce::File& f)
         {
             // The external entity file is plain, and the expected outcome shows its e expanding
             // to Plug-ins/VST3 in the path.
             writeBytes (f.getSiblingFile ("types.dtd"), "<!ENTITY e \"Plug-ins/VST3\">");
             writeBytes (f, "<!DOCTYPE r SYSTEM \"types.dtd\"><r VST3_Path=\"~/&e;\"/>");
         },
         "vst3 Plug-ins/VST3, folders .clap .lv2 Music Music/Korvane Plug-ins Plug-ins/VST3 (changed), "
         "file unchanged"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (runIsolated ([&] { return settleSettingsMadeBy (c.make); }), c.outcome) << c.what;
}

namespace
{
// Builds a bundle that holds only the module information and reads its version in a child. The
// "version " prefix keeps an empty version apart from runIsolated's own reports of a hang or
// crash.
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

// The object is one level and each bracket pair one more, so nested(999) is a thousand levels in
// all. nested(2) gives { "Version": "2.2.0", "Deep": [[]], }, trailing comma included.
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

    // Ten thousand brackets inside one string value, and 1200 members whose value is a minus sign
    // before a bracket. Both must still yield the version that follows them.
    std::string bracketsInStrings = "{ \"Name\": \"", minusSigns = "{ ";

    for (int i = 0; i < 5000; ++i)
        bracketsInStrings += "[{";

    for (int i = 0; i < 1200; ++i)
        minusSigns += "\"n\": -[, ";

    // A thousand levels is the deepest accepted; a thousand and one gives no version. An empty
    // version means the file was treated as unreadable.
    const Case cases[] = {
        {"as deep as module information gets", nested (20), "2.2.0"},
        {"a thousand levels", nested (999), "2.2.0"},
        {"a thousand and one levels", nested (1000), ""},
        {"a hundred thousand nested arrays", nested (100000), ""},
        {"brackets inside strings",
         bracketsInStrings + "\\\" ]\", \"Other\": '[[{', \"Version\": \"2.1.0\" }", "2.1.0"},
        {"brackets the parser takes as the first digit after a minus sign",
         minusSigns + "\"Version\": \"2.1.0\" }", "2.1.0"},
        {"brackets after the top-level object", "{ \"Version\": \"2.1.0\" }" + std::string (5000, '['),
         "2.1.0"},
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

TEST (DamagedInput, ModuleInformationOfAFewOddBytesIsReadWithinItsEnd)
{
    // Each short odd encoding must give an empty version and be read without going past its end.
    for (const auto& file : shortOddEncodings())
        EXPECT_EQ (versionOf (file.bytes), "version ") << file.what;

    const std::string object = "{ \"Version\": \"2.1.0\" }";

    for (const auto& bytes : {"\xef\xbb\xbf" + object, utf16LittleEndian (object)})
        EXPECT_EQ (versionOf (bytes), "version 2.1.0");
}

// A pipe in place of the module information would stop every paint, a device would fill the memory.
TEST (DamagedInput, ModuleInformationThatIsNoRegularFileGivesNoVersion)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& moduleInfo)> make;
        std::string outcome;
    };

    // Only a real file, reached directly or through a link, gives a version. The others still
    // count as installed but give none.
    const Case cases[] = {
        {"a named pipe", makeFifo, "installed, version "},
        {"a link to /dev/zero",
         [] (const juce::File& f) { juce::File ("/dev/zero").createSymbolicLink (f, true); },
         "installed, version "},
        {"a file of two megabytes",
         [] (const juce::File& f)
         { writeBytes (f, "{ \"Version\": \"2.1.0\" }" + std::string (2 << 20, ' ')); },
         "installed, version "},
        {"a link to a plain file",
         [] (const juce::File& f)
         {
             // real.json sits beside moduleinfo.json, and the link to it is followed like a file
             // of its own.
             writeBytes (f.getSiblingFile ("real.json"), "{ \"Version\": \"2.1.0\" }");
             f.getSiblingFile ("real.json").createSymbolicLink (f, true);
         },
         "installed, version 2.1.0"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (runIsolated (
                       [&]
                       {
                           ScopedHome home;
                           auto bundle = home / "Veltrin 2.vst3";
                           auto moduleInfo = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
                           // Resources is created first so make can put a pipe or link at the
                           // module information's path.
                           moduleInfo.getParentDirectory().createDirectory();
                           c.make (moduleInfo);
                           return std::string (isBundleInstalled (bundle) ? "installed" : "absent") +
                                  ", version " + getInstalledVersion (bundle, 0).toStdString();
                       }),
                   c.outcome)
            << c.what;
}
