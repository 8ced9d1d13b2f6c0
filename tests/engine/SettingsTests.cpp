/*
 * These tests check the settings step, readOrWriteSettings, which takes a settings folder and the
 * three plugin folders in VST3, CLAP, LV2 order and updates those folders in place. On a first run
 * it writes a settings file with the default paths and creates only the settings folder chain. On
 * later runs it reads paths from the file without rewriting it and creates the folders they name,
 * parents included. When the file cannot be parsed, or the settings folder cannot be made, it
 * keeps the defaults and creates nothing. Each test gets a fresh scratch home through SettingsRun,
 * so no run sees what another left.
 */
#include "installer/Settings.h"

#include "EngineTestSupport.h"
#include "tests/support/TextBytes.h"

#include <climits>
#include <gtest/gtest.h>

namespace
{
// Every attribute after the note starts its line with these 24 blanks and then one more space, as
// the expected bytes below show.
const juce::String blanks24 (juce::String::repeatedString (" ", 24));

// Written verbatim as the Important_Note: attribute in every file the step writes; the
// byte-for-byte test below needs it to match exactly.
const juce::String noteInFile =
    "These are the paths that all Korvane installers will use for their respective formats. Edit them to "
    "personal taste, but keep in mind that some formats have specific homes. Use this feature at your own "
    "risk; follow the naming and separator conventions exactly as you see them, or you could end up with "
    "unintended consequences. If you delete this file, the next time you run the Plugin Manager for any KV "
    "product, a new one with the default locations will be written.";

// Index 0 is VST3, 1 is CLAP and 2 is LV2. Every array of folders in these tests uses this order.
std::array<juce::File, 3> defaultFolders (const juce::File& home)
{
    return {home.getChildFile (".vst3"), home.getChildFile (".clap"), home.getChildFile (".lv2")};
}

// The members are initialised in the order they are declared, so home must come before the paths
// built from it. Moving home further down would build those paths from an unconstructed folder.
struct SettingsRun
{
    ScopedHome home;
    juce::File settingsFolder = home / "Music/Korvane";
    juce::File settingsFile = settingsFolder.getChildFile ("PluginManagerSettings.txt");
    std::array<juce::File, 3> folders = defaultFolders (home.folder);

    // The folders are passed by reference; after this call they hold what the step chose, which is
    // what the tests compare.
    void settle() { readOrWriteSettings (settingsFolder, folders); }
};
} // namespace

// The tree holds the settings file and its two folders and nothing else, so a first run does not
// create the default plugin folders.
TEST (Settings, FirstRunWritesTheFileAndCreatesOnlyItsFolder)
{
    SettingsRun run;
    run.settle();

    EXPECT_EQ (listTree (run.home.folder),
               juce::StringArray ("Music", "Music/Korvane", "Music/Korvane/PluginManagerSettings.txt"));
    EXPECT_EQ (run.folders, defaultFolders (run.home.folder));
}

// The whole written file, byte for byte, for homes whose path lengths decide where lines break.
TEST (Settings, WrittenBytesFollowTheFrameworkTextFormat)
{
    // afterNote is everything between the note's closing quote and the final "/>".
    struct Case
    {
        juce::String home;
        juce::String afterNote;
    };

    // How long the home path is decides where lines break. "/home/user" keeps all three paths on
    // one line, "/home/username" moves LV2_Path to a second line, and the long name puts each path
    // on its own line. The last two cases show &, ", < and > written as entities and a non-ASCII
    // character written as a numeric reference.
    const Case cases[] = {
        {"/home/user",
         "\r\n" + blanks24 +
             " CLAP_Path=\"/home/user/.clap\" VST3_Path=\"/home/user/.vst3\" LV2_Path=\"/home/user/.lv2\""},
        {"/home/username", "\r\n" + blanks24 +
                               " CLAP_Path=\"/home/username/.clap\" VST3_Path=\"/home/username/.vst3\"\r\n" +
                               blanks24 + " LV2_Path=\"/home/username/.lv2\""},
        {"/home/a-rather-long-account-name-on-this-box",
         "\r\n" + blanks24 + " CLAP_Path=\"/home/a-rather-long-account-name-on-this-box/.clap\"\r\n" +
             blanks24 + " VST3_Path=\"/home/a-rather-long-account-name-on-this-box/.vst3\"\r\n" + blanks24 +
             " LV2_Path=\"/home/a-rather-long-account-name-on-this-box/.lv2\""},
        {"/home/r&d \"<x>\"", "\r\n" + blanks24 + " CLAP_Path=\"/home/r&amp;d &quot;&lt;x&gt;&quot;/.clap\"" +
                                  " VST3_Path=\"/home/r&amp;d &quot;&lt;x&gt;&quot;/.vst3\"\r\n" + blanks24 +
                                  " LV2_Path=\"/home/r&amp;d &quot;&lt;x&gt;&quot;/.lv2\""},
        {juce::CharPointer_UTF8 ("/home/j\xc3\xb8rn"),
         "\r\n" + blanks24 + " CLAP_Path=\"/home/j&#248;rn/.clap\" VST3_Path=\"/home/j&#248;rn/.vst3\"\r\n" +
             blanks24 + " LV2_Path=\"/home/j&#248;rn/.lv2\""},
    };

    for (const auto& c : cases)
    {
        // The folders come from c.home, not from this scratch home, so they never need to exist; a
        // first run only writes their paths.
        ScopedHome scratch;
        auto settingsFolder = scratch / "Music/Korvane";
        auto folders = defaultFolders (juce::File (c.home));
        readOrWriteSettings (settingsFolder, folders);

        // The expected file has CRLF line ends and a blank line after the declaration. The note
        // comes first, then CLAP, VST3 and LV2, which is not the array's order.
        auto expected =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Plugin_Manager_Settings Important_Note:=\"" +
            noteInFile + "\"" + c.afterNote + "/>\r\n";
        EXPECT_EQ (settingsFolder.getChildFile ("PluginManagerSettings.txt").loadFileAsString(), expected)
            << c.home;
    }
}

// The first settle only writes the file. The second call reads that file back, which is what
// creates the folders.
TEST (Settings, ReadBackGivesTheSameFoldersAndCreatesThem)
{
    SettingsRun run;
    run.settle();

    std::array<juce::File, 3> again = defaultFolders (run.home.folder);
    readOrWriteSettings (run.settingsFolder, again);

    EXPECT_EQ (again, defaultFolders (run.home.folder));
    for (const auto& folder : again)
        EXPECT_TRUE (folder.isDirectory()) << folder.getFullPathName();
}

// The inputs are: an empty file, only whitespace, bare text, a declaration with no element, and an
// element cut off inside a value. None of them may change the file, the folders or the tree.
TEST (Settings, UnreadableFileIsLeftAloneAndDefaultsStay)
{
    // NEVER stands for a full path in this run's own home, so no run sees what another left.
    const char* contents[] = {
        "",
        "   \r\n",
        "VST3_Path=NEVER",
        "<?xml version=\"1.0\"?>\r\n",
        "<Plugin_Manager_Settings VST3_Path=\"NEVER",
    };

    for (auto* pattern : contents)
    {
        SettingsRun run;
        const auto never = run.home / "kv-never";
        // Each run gets its own full path, so the check at the end cannot see a folder made by an
        // earlier case.
        const auto content = juce::String (pattern).replace ("NEVER", never.getFullPathName());
        writeText (run.settingsFile, content);
        // The snapshot is taken after the file is written, so an equal tree afterwards means the
        // step created nothing at all.
        auto before = listTree (run.home.folder);

        run.settle();

        EXPECT_EQ (readBytes (run.settingsFile),
                   juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()))
            << content;
        EXPECT_EQ (run.folders, defaultFolders (run.home.folder)) << content;
        EXPECT_EQ (listTree (run.home.folder), before) << content;
        EXPECT_FALSE (never.exists()) << content;
    }
}

// Each case gives the file's text and the folders expected, relative to the home folder.
TEST (Settings, PathsAreReadByExactNameFromAnyRoot)
{
    struct Case
    {
        const char* what;
        juce::String text;
        const char* vst3;
        const char* clap;
        const char* lv2;
    };

    // In each text, "$" becomes this run's home path. The cases show the following: the root tag's
    // name is ignored, attribute names must match case exactly, and the first of two repeated
    // attributes wins. They also show that "~" means the home folder, that trailing or doubled
    // separators and "." or ".." segments are normalised, that an empty value keeps its default,
    // and that entities are decoded.
    const Case cases[] = {
        {"another root tag", "<Other VST3_Path=\"$/v\" CLAP_Path=\"$/c\" LV2_Path=\"$/l\"/>", "v", "c", "l"},
        {"other order, extra attributes, no note, child elements",
         "<?xml version=\"1.0\"?>\n<Plugin_Manager_Settings\n LV2_Path=\"$/l\" Extra=\"1\" "
         "CLAP_Path=\"$/c\"\n"
         " VST3_Path=\"$/v\"><Child VST3_Path=\"$/no\"/></Plugin_Manager_Settings>",
         "v", "c", "l"},
        {"names in another case count as absent",
         "<Plugin_Manager_Settings vst3_path=\"$/v\" Clap_Path=\"$/c\" LV2_PATH=\"$/l\"/>", ".vst3", ".clap",
         ".lv2"},
        {"the first of a repeated attribute counts",
         "<Plugin_Manager_Settings VST3_Path=\"$/first\" VST3_Path=\"$/second\"/>", "first", ".clap", ".lv2"},
        {"home shorthand and trailing separators",
         "<Plugin_Manager_Settings VST3_Path=\"~/Plugins/VST3\" CLAP_Path=\"$/c/\" LV2_Path=\"~/l//\"/>",
         "Plugins/VST3", "c", "l"},
        {"dot segments and doubled separators",
         "<Plugin_Manager_Settings VST3_Path=\"$/a/../v\" CLAP_Path=\"$//c\" LV2_Path=\"$/./l\"/>", "v", "c",
         "l"},
        {"an empty or absent path keeps the default",
         "<Plugin_Manager_Settings VST3_Path=\"\" CLAP_Path=\"$/c\"/>", ".vst3", "c", ".lv2"},
        {"entity references in values",
         "<Plugin_Manager_Settings VST3_Path=\"$/r&amp;d\" CLAP_Path=\"$/&#99;\"/>", "r&d", "c", ".lv2"},
    };

    for (const auto& c : cases)
    {
        SettingsRun run;
        writeText (run.settingsFile, c.text.replace ("$", run.home.folder.getFullPathName()));
        auto before = readBytes (run.settingsFile);

        run.settle();

        // The expected paths are relative to the home, so ".vst3" and the others mean the default
        // stayed.
        std::array<juce::File, 3> expected{run.home / c.vst3, run.home / c.clap, run.home / c.lv2};
        EXPECT_EQ (run.folders, expected) << c.what;
        for (const auto& folder : expected)
            EXPECT_TRUE (folder.isDirectory()) << c.what << ": " << folder.getFullPathName();
        // Reading never rewrites the file, even when its paths were normalised or defaulted.
        EXPECT_EQ (readBytes (run.settingsFile), before) << c.what;
    }
}

// For example, "~/a/b/c/vst3" needs a, b and c made first, since none of them exists beforehand.
TEST (Settings, NestedConfiguredFoldersAreCreatedWithTheirParents)
{
    SettingsRun run;
    writeText (run.settingsFile,
               "<x VST3_Path=\"~/a/b/c/vst3\" CLAP_Path=\"~/d/e/clap\" LV2_Path=\"~/f/lv2\"/>");

    run.settle();

    EXPECT_TRUE ((run.home / "a/b/c/vst3").isDirectory());
    EXPECT_TRUE ((run.home / "d/e/clap").isDirectory());
    EXPECT_TRUE ((run.home / "f/lv2").isDirectory());
}

namespace
{
// The folders that the framework's own parse of the file gives: the defaults where it finds no
// element or a path attribute is absent or empty. Every value in these files is absolute or
// starts with "~", so the framework's constructor turns it into the folder.
std::array<juce::File, 3> foldersAsTheFrameworkReads (const juce::File& file,
                                                      const std::array<juce::File, 3>& defaults)
{
    // The copy starts as the defaults, and parse returns null when the framework finds no element,
    // so an unparsable file leaves all three defaults.
    auto folders = defaults;
    // These names are in the same order as the folders array, so names[i] fills folders[i].
    const char* const names[] = {"VST3_Path", "CLAP_Path", "LV2_Path"};

    if (auto root = juce::XmlDocument::parse (file))
        for (size_t i = 0; i < folders.size(); ++i)
            if (auto value = root->getStringAttribute (names[i]); value.isNotEmpty())
                folders[i] = juce::File (value);

    return folders;
}

// For example, a count of 3 gives "<c/><c/><c/>", and 1000 gives 4000 bytes of children.
std::string emptyChildren (int count)
{
    std::string children;

    for (int i = 0; i < count; ++i)
        children += "<c/>";

    return children;
}
} // namespace

// Files the framework's parser handles without trouble: the step reads what that parse reads,
// wherever it reads something, and keeps the defaults where it reads nothing.
TEST (Settings, FilesAreReadAsTheFrameworkParsesThem)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool read; // whether the framework's parse gives the configured VST3 folder
    };

    // The element has no CLAP_Path, so the CLAP folder stays at its default in every case.
    const std::string element = "<r VST3_Path=\"~/Plug-ins/VST3\" LV2_Path=\"~/Plug-ins/LV2\"/>";

    // The read flag is false for three cases: the FF byte, the lone "<a", and the cut inside a
    // value. For each of these the framework's parse does not yield the configured VST3 folder. An
    // element cut off after a complete attribute is still read.
    const Case cases[] = {
        {"a processing instruction before the root", "<?xml version=\"1.0\"?><?style x?>\n" + element, true},
        {"a comment holding <? after the root", element + "\n<!-- <? -->\n", true},
        {"a plain document type", "<!DOCTYPE r>\n" + element, true},
        {"a document type with an internal entity",
         "<!DOCTYPE r [ <!ENTITY p \"Plug-ins\"> ]><r VST3_Path=\"~/&p;/VST3\" LV2_Path=\"~/Plug-ins/LV2\"/>",
         true},
        {"a root with a thousand empty children",
         "<r VST3_Path=\"~/Plug-ins/VST3\" LV2_Path=\"~/Plug-ins/LV2\">" + emptyChildren (1000) + "</r>",
         true},
        {"a processing instruction inside the root followed by an element",
         "<r VST3_Path=\"~/Plug-ins/VST3\" LV2_Path=\"~/Plug-ins/LV2\"><?pi x?><c/></r>", true},
        {"a byte-order mark", "\xef\xbb\xbf" + element, true},
        {"UTF-16 with its mark", utf16LittleEndian (element), true},
        {"Latin-1 in the note only",
         "<r Important_Note:=\"caf\xe9 au lait\" VST3_Path=\"~/Plug-ins/VST3\" "
         "LV2_Path=\"~/Plug-ins/LV2\"/>",
         true},
        {"the byte FF inside a path", "<r LV2_Path=\"~/Plug-ins/LV2\" VST3_Path=\"~/Plug-ins/VST3\xff\"/>",
         false},
        {"the two bytes <a", "<a", false},
        {"an element cut off after an attribute", "<r VST3_Path=\"~/Plug-ins/VST3\"", true},
        {"an element cut off inside a value", "<r VST3_Path=\"~/Plug-ins/VST3", false},
    };

    for (const auto& c : cases)
    {
        SettingsRun run;
        // writeText creates the empty file along with its folder. The stream then appends the raw
        // bytes, so invalid UTF-8 and UTF-16 reach the file exactly as given.
        writeText (run.settingsFile, juce::String());
        juce::FileOutputStream (run.settingsFile).write (c.bytes.data(), c.bytes.size());
        // The reference result is computed before the step runs, from the same bytes the step will
        // see.
        auto expected = foldersAsTheFrameworkReads (run.settingsFile, run.folders);
        auto before = listTree (run.home.folder);

        run.settle();

        EXPECT_EQ (expected[0] == run.home / "Plug-ins/VST3", c.read) << c.what;
        EXPECT_EQ (run.folders, expected) << c.what;
        EXPECT_EQ (readBytes (run.settingsFile), juce::MemoryBlock (c.bytes.data(), c.bytes.size()))
            << c.what;

        // Only when nothing was read must the tree stay as it was; otherwise the configured
        // folders have been created.
        if (!c.read)
            EXPECT_EQ (listTree (run.home.folder), before) << c.what;
    }
}

// Relative paths are resolved against the working directory at the time of the call. Here
// "../clap" seen from home/work becomes home/clap, and "./lv2/" becomes work/lv2.
TEST (Settings, RelativePathsAreTakenFromTheWorkingDirectory)
{
    SettingsRun run;
    auto previous = juce::File::getCurrentWorkingDirectory();
    auto working = run.home / "work";
    working.createDirectory();
    ASSERT_TRUE (working.setAsCurrentWorkingDirectory());
    writeText (run.settingsFile,
               "<r VST3_Path=\"plug-ins/vst3\" CLAP_Path=\"../clap\" LV2_Path=\"./lv2/\"/>");

    run.settle();
    // The working directory is restored right after the step, so the rest of the test program does
    // not keep running inside this run's home.
    previous.setAsCurrentWorkingDirectory();

    std::array<juce::File, 3> expected{working.getChildFile ("plug-ins/vst3"), run.home / "clap",
                                       working.getChildFile ("lv2")};
    EXPECT_EQ (run.folders, expected);
    for (const auto& folder : expected)
        EXPECT_TRUE (folder.isDirectory()) << folder.getFullPathName();
}

// A file named "Music" where the settings folder's parent belongs: nothing can be written, the
// defaults serve, and nothing is created or changed.
TEST (Settings, ASettingsFolderThatCannotBeMadeLeavesTheDefaults)
{
    SettingsRun run;
    // A plain file where the folder Music should be, so the settings folder below it cannot be
    // made.
    writeText (run.home / "Music", "not a folder");
    auto before = listTree (run.home.folder);

    run.settle();

    EXPECT_EQ (run.folders, defaultFolders (run.home.folder));
    EXPECT_EQ (listTree (run.home.folder), before);
    EXPECT_EQ ((run.home / "Music").loadFileAsString(), "not a folder");
}

// The system holds no path of PATH_MAX bytes or more, so a longer one fails at once, before anything is
// made: the framework would recurse once per segment, copying the path each time. Any path the system
// can hold is still made, with every missing parent.
TEST (Settings, ConfiguredFoldersAreMadeUpToTheSystemPathLimit)
{
    struct Case
    {
        int length;
        int segmentLength;
        bool made;
    };

    const Case cases[] = {
        {PATH_MAX - 2, 100, true},
        {PATH_MAX - 1, 100, true},
        {PATH_MAX, 100, false},
        {200000, 1, false},
    };

    for (const auto& c : cases)
    {
        SettingsRun run;
        // The path is built to exactly c.length bytes. After "/d", whole segments of one "/" plus
        // segmentLength x's are added for as long as they fit. One shorter "/x…" segment then pads
        // the path to the length. For example, with 250 bytes left and 101-byte segments, whole is
        // 2, which leaves 48 bytes, filled by "/" and 47 x's.
        auto path = run.home.folder.getFullPathName() + "/d";
        auto segment = "/" + juce::String::repeatedString ("x", c.segmentLength);
        auto length = (int)path.getNumBytesAsUTF8();
        auto whole = (c.length - length) / segment.length();
        path += juce::String::repeatedString (segment, whole);
        length += whole * segment.length();

        if (length < c.length)
            path += "/" + juce::String::repeatedString ("x", juce::jmax (1, c.length - length - 1));

        ASSERT_EQ ((int)path.getNumBytesAsUTF8(), c.length);
        writeText (run.settingsFile, "<r VST3_Path=\"" + path + "\"/>");

        run.settle();

        // The configured path is taken as given whether or not it could be made.
        EXPECT_EQ (run.folders[0].getFullPathName(), path) << c.length;
        EXPECT_EQ (run.folders[0].isDirectory(), c.made) << c.length;
        // home/d is the first missing parent, so it exists only if the step started creating
        // folders. Every failing case must leave no partial chain.
        EXPECT_EQ ((run.home / "d").exists(), c.made) << c.length;
    }
}
