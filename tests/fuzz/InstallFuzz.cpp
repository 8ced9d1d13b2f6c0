// Arbitrary bytes as one format's archive, installed over an old bundle and into a missing folder:
// no crash, nothing written outside the install folder, a failed install leaves the old bundle
// exactly as it was, and a successful one leaves every top-level member of the archive whole, the
// rest of the folder as it was, and no staging folder.

#include "installer/BundleStatus.h"
#include "installer/InstallRun.h"

#include "Confinement.h"

#include <cstring>
#include <set>

namespace
{
// The product name passed to both getBundleFile and runInstall.
const juce::String productName ("Veltrin 2");

// root is the scratch folder and home is the folder below it that HOME points to. Both are set
// once in LLVMFuzzerInitialize.
juce::File root, home;
int installsSucceeded = 0, installsFailed = 0;

// All three folders sit below home/plugins. Without an old bundle, the install must create plugins
// as a missing parent.
std::array<juce::File, 3> installFolders()
{
    return {home.getChildFile ("plugins/.vst3"), home.getChildFile ("plugins/.clap"),
            home.getChildFile ("plugins/.lv2")};
}

// Format 1 (CLAP) is a single file; the other two formats are folders holding a module info file
// and code.
void placeOldBundle (int format, const juce::File& bundle)
{
    auto text = [] (const juce::File& file, const char* content)
    { writeBytes (file, content, std::strlen (content)); };

    if (format == 1)
    {
        text (bundle, "old clap");
        return;
    }

    text (bundle.getChildFile ("Contents/Resources/moduleinfo.json"), "{ \"Version\": \"2.1.9\" }");
    text (bundle.getChildFile ("old.so"), "old code");
}

juce::String entryName (const juce::ZipFile& zip, int index)
{
    // Resolving a name against a fixed absolute folder and taking the relative path normalises it.
    // For example, "a\\./b//c" becomes "a/b/c". An empty name stays empty.
    const juce::File anywhere ("/kv-unpacked");
    auto name = zip.getEntry (index)->filename.replaceCharacter ('\\', '/');
    return name.isEmpty() ? name : anywhere.getChildFile (name).getRelativePathFrom (anywhere);
}

// What the archive says each file of the install folder should hold, by its path there; later
// members of one name win, as they are written later.
std::map<juce::String, std::string> filesOfArchive (const uint8_t* data, size_t size)
{
    std::map<juce::String, std::string> files;
    // The stream reads the fuzzer's buffer in place, and the ZipFile owns and deletes the stream;
    // data outlives both.
    juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        // A name that ends in a separator of either kind is a folder, whatever data it carries.
        auto name = zip.getEntry (i)->filename.replaceCharacter ('\\', '/');

        if (name.isEmpty() || name.endsWithChar ('/'))
            continue;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        juce::MemoryOutputStream content;

        // An entry whose stream cannot be made is expected as an empty file.
        if (in != nullptr)
            content << *in;

        // The key is the normalised name, and the "file " prefix matches the form snapshot gives
        // file contents.
        files[entryName (zip, i)] =
            "file " + std::string (static_cast<const char*> (content.getData()), content.getDataSize());
    }

    return files;
}

// The names of the archive's top-level members, folders included.
std::set<juce::String> topLevelNames (const uint8_t* data, size_t size)
{
    std::set<juce::String> names;
    juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);

    // For example, "dir/sub/x" gives "dir" and "x" gives "x"; repeated names count once.
    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (auto name = entryName (zip, i); name.isNotEmpty())
            names.insert (name.upToFirstOccurrenceOf ("/", false, false));

    return names;
}

void checkInstall (const uint8_t* data, size_t size, int format, bool withOldBundle)
{
    // Each call starts from a fresh home, so the six checks of one input do not see each other's
    // results.
    home.deleteRecursively (false);
    require (home.createDirectory().wasOk(), "the home folder can be made");
    // A file outside the install folders; it must still be there afterwards, unchanged.
    writeBytes (home.getChildFile ("outside/keep.txt"), "keep", 4);

    auto folders = installFolders();
    auto folder = folders[(size_t)format];
    auto bundle = getBundleFile (folder, productName, format);

    if (withOldBundle)
    {
        placeOldBundle (format, bundle);
        writeBytes (folder.getChildFile ("Other Plugin.txt"), "other", 5);
    }

    auto before = snapshot (root);
    // Only the handled format is selected and given the input; the other archives stay empty.
    std::array<bool, 3> selected{};
    selected[(size_t)format] = true;
    std::array<Archive, 3> archives{};
    archives[(size_t)format] = {data, size};

    auto outcome = runInstall (productName, folders, selected, false, archives);

    auto after = snapshot (root);
    auto folderPath = folder.getRelativePathFrom (root);

    // After the run, the handled format's entry in selected must be false.
    require (!selected[(size_t)format], "the handled format is deselected");
    require (outcome.failedFormats.isEmpty() || outcome.failedFormats == juce::Array<int> (format),
             "only the handled format can fail");

    // Outside the install folder only its missing parents may appear, as empty folders.
    auto outsideAfter = subtree (after, folderPath, false);

    for (const auto& [path, what] : subtree (before, folderPath, false))
        require (outsideAfter.count (path) != 0 && outsideAfter[path] == what,
                 "nothing outside the install folder changes");

    // The only new paths allowed outside are parents of the install folder, and only as empty
    // folders. For example, "home/plugins" may appear for "home/plugins/.vst3".
    for (const auto& [path, what] : outsideAfter)
        require (before.count (path) != 0 || (what == "dir" && folderPath.startsWith (path + "/")),
                 "nothing is written outside the install folder");

    auto inside = subtree (after, folderPath, true);
    ++(outcome.failed() ? installsFailed : installsSucceeded);

    if (outcome.failed())
    {
        auto insideBefore = subtree (before, folderPath, true);
        // The install folder's own entry is dropped on both sides, so a failed run may leave the
        // missing folder made, but nothing inside it.
        inside.erase (folderPath);
        insideBefore.erase (folderPath);
        require (inside == insideBefore, "a failed install leaves the install folder as it was");
        return;
    }

    require (bundle.exists() && !bundle.isSymbolicLink(), "a successful install leaves the bundle");

    auto expected = filesOfArchive (data, size);
    auto topLevel = topLevelNames (data, size);
    auto insideBefore = subtree (before, folderPath, true);

    for (const auto& name : topLevel)
        require (!name.startsWith (".kv-staging-"), "no member takes the name of a staging folder");

    // A path whose top-level name is not an archive member must be unchanged. Paths under a member
    // must be folders or hold what the archive gives.
    for (const auto& [path, what] : inside)
    {
        if (path == folderPath)
            continue;

        auto relative = path.fromFirstOccurrenceOf (folderPath + "/", false, false);

        if (topLevel.count (relative.upToFirstOccurrenceOf ("/", false, false)) == 0)
        {
            require (insideBefore.count (path) != 0 && insideBefore[path] == what,
                     "what the archive does not hold is left alone");
            continue;
        }

        require (what == "dir" || expected[relative] == what,
                 "every installed file holds what the archive gives it");
    }

    for (const auto& [path, what] : expected)
    {
        auto installedPath = folderPath + "/" + path;
        require (inside.count (installedPath) != 0 && inside[installedPath] == what,
                 "every file in the archive is installed");
    }

    // A path from before may disappear only if it lies under a member's top-level name, since that
    // member replaces it.
    for (const auto& [path, what] : insideBefore)
    {
        auto relative = path.fromFirstOccurrenceOf (folderPath + "/", false, false);
        require (path == folderPath ||
                     topLevel.count (relative.upToFirstOccurrenceOf ("/", false, false)) != 0 ||
                     inside.count (path) != 0,
                 "nothing the archive does not hold is removed");
    }
}
} // namespace

// HOME points at the scratch home, so paths the installer derives from it stay under the confined
// root.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    root = makeScratchRoot ("kv-fuzz-install");
    home = root.getChildFile ("home");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    confineTo (root);
    std::atexit (
        []
        { std::fprintf (stderr, "installs: %d succeeded, %d failed\n", installsSucceeded, installsFailed); });
    return 0;
}

// One Confined covers all six checks: each of the three formats, installed over an old bundle and
// into a missing folder.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Confined confined;

    for (int format = 0; format < 3; ++format)
        for (auto withOldBundle : {true, false})
            checkInstall (data, size, format, withOldBundle);

    return 0;
}
