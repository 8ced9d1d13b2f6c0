/*
 * Checks the plug-in archives embedded in the binary resources in four ways: their zip central
 * directory, read by the hand-written parser here, has fixed Unix properties; the framework lists
 * and unpacks their members into exactly one bundle; the VST3 module info names the product
 * version; and the unpacked libraries are x86-64 shared objects that load but offer no plug-in.
 * Each test takes its data from the archives() table, whose member order must match the order of
 * the central directory. readCentralDirectory finds the end record, walks each central entry and
 * follows it to its local header.
 */
#include "ResourceTestSupport.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
// One expected archive entry; the position in the table is the expected position in the archive.
struct Member
{
    juce::String path;
    int mode; // permission bits; directories end in "/"
};

// The resource name is used only in traces; data and size point at the embedded bytes; bundle is
// the single top-level item unpacking must produce.
struct Archive
{
    const char* resource;
    const char* data;
    int size;
    juce::String bundle;
    std::vector<Member> members;
};

// Built once on first call; index 2 must stay the VST3 archive, which
// Vst3ModuleInfoCarriesTheProductVersion picks by position.
const std::vector<Archive>& archives()
{
    static const std::vector<Archive> all{
        {"lv2_zip",
         BinaryData::lv2_zip,
         BinaryData::lv2_zipSize,
         "Veltrin 2.lv2",
         {{"Veltrin 2.lv2/", 0755},
          {"Veltrin 2.lv2/dsp.ttl", 0644},
          {"Veltrin 2.lv2/libVeltrin 2.so", 0755},
          {"Veltrin 2.lv2/manifest.ttl", 0644},
          {"Veltrin 2.lv2/ui.ttl", 0644}}},
        {"clap_zip",
         BinaryData::clap_zip,
         BinaryData::clap_zipSize,
         "Veltrin 2.clap",
         {{"Veltrin 2.clap", 0755}}},
        {"vst3_zip",
         BinaryData::vst3_zip,
         BinaryData::vst3_zipSize,
         "Veltrin 2.vst3",
         {{"Veltrin 2.vst3/", 0755},
          {"Veltrin 2.vst3/Contents/", 0755},
          {"Veltrin 2.vst3/Contents/x86_64-linux/", 0755},
          {"Veltrin 2.vst3/Contents/x86_64-linux/Veltrin 2.so", 0755},
          {"Veltrin 2.vst3/Contents/Resources/", 0755},
          {"Veltrin 2.vst3/Contents/Resources/moduleinfo.json", 0644}}},
    };
    return all;
}

// The stream reads the embedded bytes in place without copying them (false), and the ZipFile takes
// ownership of the stream (true).
std::unique_ptr<juce::ZipFile> openZip (const Archive& archive)
{
    return std::make_unique<juce::ZipFile> (
        new juce::MemoryInputStream (archive.data, size_t (archive.size), false), true);
}

juce::Result unpack (const Archive& archive, const juce::File& folder)
{
    return openZip (archive)->uncompressTo (folder, true);
}

// --- A reader of the central directory of our own, so the archives are checked
// --- against the format rather than against the tool that wrote them.

uint16_t read16 (const uint8_t* p)
{
    // Little-endian, as in every zip field: the bytes 0x50 0x4b read as 0x4b50.
    return uint16_t (p[0] | (p[1] << 8));
}

uint32_t read32 (const uint8_t* p)
{
    // Two little-endian halves: the bytes 50 4b 05 06 give 0x06054b50, the end record signature.
    return uint32_t (read16 (p)) | (uint32_t (read16 (p + 2)) << 16);
}

// Each extra field is a two-byte id and a two-byte data length followed by the data, so the next
// field starts 4 + length further on; a tail shorter than four bytes is ignored.
std::vector<uint16_t> extraFieldIds (const uint8_t* p, size_t length)
{
    std::vector<uint16_t> ids;
    for (size_t i = 0; i + 4 <= length; i += 4 + read16 (p + i + 2))
        ids.push_back (read16 (p + i));
    return ids;
}

// Stays zeroed when the entry's local offset is out of range, so the signature check in the test
// then fails.
struct LocalHeader
{
    uint32_t signature = 0;
    uint16_t versionNeeded = 0, flags = 0, method = 0;
    std::vector<uint16_t> extraIds;
};

struct CentralEntry
{
    juce::String name;
    uint16_t madeBy = 0, versionNeeded = 0, flags = 0, method = 0, commentLength = 0;
    uint32_t compressedSize = 0, size = 0, externalAttributes = 0, localOffset = 0;
    std::vector<uint16_t> extraIds;
    LocalHeader local;
};

struct CentralDirectory
{
    juce::String problem; // empty when the directory could be walked
    uint16_t commentLength = 0;
    bool hasZip64Records = false;
    std::vector<CentralEntry> entries;
};

// The signatures as read32 returns them from the little-endian bytes "PK" plus two record-type
// bytes.
constexpr uint32_t endSignature = 0x06054b50, centralSignature = 0x02014b50, localSignature = 0x04034b50;
constexpr uint32_t zip64EndSignature = 0x06064b50, zip64LocatorSignature = 0x07064b50;

CentralDirectory readCentralDirectory (const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (data);
    CentralDirectory dir;
    const auto fail = [&dir] (const juce::String& why)
    {
        dir.problem = why;
        return dir;
    };
    // 22 bytes is the end record with an empty comment, the smallest possible archive.
    if (size < 22)
        return fail ("too short");

    // Searches backwards from the last place an end record can start, so an archive comment after
    // it is skipped.
    size_t end = size - 22;
    while (end > 0 && read32 (bytes + end) != endSignature)
        --end;
    // The loop stops at offset 0 without testing it, so the signature is checked once more here.
    if (read32 (bytes + end) != endSignature)
        return fail ("no end record");

    const auto count = read16 (bytes + end + 10);
    const auto directorySize = read32 (bytes + end + 12);
    const auto directoryOffset = read32 (bytes + end + 16);
    dir.commentLength = read16 (bytes + end + 20);
    // 0xffff and 0xffffffff are the placeholders that send a reader to zip64 records; a zip64
    // locator is 20 bytes long and sits right before the end record.
    dir.hasZip64Records = count == 0xffff || directoryOffset == 0xffffffff ||
                          (end >= 20 && read32 (bytes + end - 20) == zip64LocatorSignature);
    // The directory must lie wholly before the end record; the sum is taken in size_t so two large
    // 32-bit values do not wrap.
    if (size_t (directoryOffset) + directorySize > end)
        return fail ("central directory out of range");

    size_t pos = directoryOffset;
    for (int i = 0; i < count; ++i)
    {
        // 46 is the fixed part of a central entry; the name, extra fields and comment follow it.
        if (pos + 46 > end || read32 (bytes + pos) != centralSignature)
            return fail ("broken entry " + juce::String (i));

        CentralEntry e;
        e.madeBy = read16 (bytes + pos + 4);
        e.versionNeeded = read16 (bytes + pos + 6);
        e.flags = read16 (bytes + pos + 8);
        e.method = read16 (bytes + pos + 10);
        e.compressedSize = read32 (bytes + pos + 20);
        e.size = read32 (bytes + pos + 24);
        const auto nameLength = read16 (bytes + pos + 28);
        const auto extraLength = read16 (bytes + pos + 30);
        e.commentLength = read16 (bytes + pos + 32);
        e.externalAttributes = read32 (bytes + pos + 38);
        e.localOffset = read32 (bytes + pos + 42);
        e.name = juce::String::fromUTF8 (data + pos + 46, nameLength);
        e.extraIds = extraFieldIds (bytes + pos + 46 + nameLength, extraLength);
        // Extra field id 0x0001 carries zip64 sizes and offsets.
        const bool hasZip64Field =
            std::find (e.extraIds.begin(), e.extraIds.end(), 0x0001) != e.extraIds.end();
        dir.hasZip64Records = dir.hasZip64Records || hasZip64Field;
        pos += 46u + nameLength + extraLength + e.commentLength;

        // The 30 fixed bytes of the local header must lie before the directory; otherwise local
        // keeps its zero values.
        if (size_t (e.localOffset) + 30 <= directoryOffset)
        {
            const auto* local = bytes + e.localOffset;
            e.local.signature = read32 (local);
            e.local.versionNeeded = read16 (local + 4);
            e.local.flags = read16 (local + 6);
            e.local.method = read16 (local + 8);
            // The local extra fields follow the 30 fixed bytes and the name, whose length is at
            // offset 26; the extra length is at 28.
            e.local.extraIds = extraFieldIds (local + 30 + read16 (local + 26), read16 (local + 28));
        }
        dir.entries.push_back (e);
    }

    // Byte-by-byte scan for a zip64 end record anywhere between the directory and the end record.
    for (size_t p = directoryOffset; p + 4 <= end; ++p)
        dir.hasZip64Records = dir.hasZip64Records || read32 (bytes + p) == zip64EndSignature;
    return dir;
}

TEST (ResourceArchives, CentralDirectoryHasTheUnixZipProperties)
{
    // The extended timestamp and the Unix owner fields, in this order, both in the central and the
    // local headers.
    const std::vector<uint16_t> extendedTimestampAndOwner{0x5455, 0x7875};

    for (const auto& archive : archives())
    {
        SCOPED_TRACE (archive.resource);
        const auto dir = readCentralDirectory (archive.data, size_t (archive.size));
        ASSERT_TRUE (dir.problem.isEmpty()) << dir.problem;
        EXPECT_EQ (dir.commentLength, 0);
        EXPECT_FALSE (dir.hasZip64Records);
        ASSERT_EQ (dir.entries.size(), archive.members.size());

        for (size_t i = 0; i < dir.entries.size(); ++i)
        {
            const auto& e = dir.entries[i];
            const auto& expected = archive.members[i];
            const bool isDirectory = expected.path.endsWith ("/");
            SCOPED_TRACE (expected.path);

            EXPECT_EQ (e.name, expected.path);
            // The high byte 3 is the Unix host; the low byte 30 is version 3.0.
            EXPECT_EQ (e.madeBy, 0x031e) << "Unix, version 3.0";
            // 10 (1.0) is enough for stored entries, 20 (2.0) is needed for deflate.
            EXPECT_EQ (e.versionNeeded, isDirectory ? 10 : 20);
            EXPECT_EQ (e.flags, 0);
            // Directories are stored (method 0), files deflated (method 8); each file must shrink.
            EXPECT_EQ (e.method, isDirectory ? 0 : 8);
            if (isDirectory)
                EXPECT_EQ (e.size, 0u);
            else
                EXPECT_LT (e.compressedSize, e.size);

            const uint32_t type = isDirectory ? 040000 : 0100000;
            const uint32_t dosAttributes = isDirectory ? 0x10 : 0;
            // The Unix mode sits in the high 16 bits, the DOS directory bit in the low ones: a
            // 0755 directory gives (040755 << 16) | 0x10 = 0x41ED0010, a 0644 file 0x81A40000.
            EXPECT_EQ (e.externalAttributes, ((type | uint32_t (expected.mode)) << 16) | dosAttributes);
            EXPECT_EQ (e.extraIds, extendedTimestampAndOwner);
            EXPECT_EQ (e.commentLength, 0);

            EXPECT_EQ (e.local.signature, localSignature);
            EXPECT_EQ (e.local.versionNeeded, e.versionNeeded);
            EXPECT_EQ (e.local.flags, 0) << "no data descriptor may follow the data";
            EXPECT_EQ (e.local.method, e.method);
            EXPECT_EQ (e.local.extraIds, extendedTimestampAndOwner);
        }
    }
}

// The framework's entry order must equal the table's, so the table order is also what the
// installer sees.
TEST (ResourceArchives, FrameworkReadsTheMembersInOrder)
{
    for (const auto& archive : archives())
    {
        SCOPED_TRACE (archive.resource);
        auto zip = openZip (archive);
        ASSERT_EQ (zip->getNumEntries(), int (archive.members.size()));
        for (int i = 0; i < zip->getNumEntries(); ++i)
            EXPECT_EQ (zip->getEntry (i)->filename, archive.members[size_t (i)].path);
    }
}

TEST (ResourceArchives, UnpackToExactlyTheirBundle)
{
    for (const auto& archive : archives())
    {
        SCOPED_TRACE (archive.resource);
        ScopedTempFolder temp;
        const auto& folder = temp.get();
        ASSERT_TRUE (unpack (archive, folder).wasOk());

        // Exactly one item at the top, so unpacking touches nothing outside the bundle.
        const auto topLevel = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
        ASSERT_EQ (topLevel.size(), 1);
        EXPECT_EQ (topLevel[0].getFileName(), archive.bundle);

        juce::StringArray found, expected;
        // Directories get a trailing slash so they compare equal to the member paths.
        for (const auto& item : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            found.add (item.getRelativePathFrom (folder) + (item.isDirectory() ? "/" : ""));
        for (const auto& member : archive.members)
            expected.add (member.path);
        // Both sides are sorted case-sensitively, since findChildFiles gives no defined order.
        found.sort (false);
        expected.sort (false);
        EXPECT_EQ (found, expected);
    }
}

TEST (ResourceArchives, Vst3ModuleInfoCarriesTheProductVersion)
{
    ScopedTempFolder temp;
    ASSERT_TRUE (unpack (archives()[2], temp.get()).wasOk());
    const auto info = temp.get().getChildFile ("Veltrin 2.vst3/Contents/Resources/moduleinfo.json");

    juce::var json;
    const auto parsed = juce::JSON::parse (info.loadFileAsString(), json);
    ASSERT_TRUE (parsed.wasOk()) << parsed.getErrorMessage();
    EXPECT_EQ (json["Version"].toString(), "2.2.0");
    EXPECT_EQ (json["Name"].toString(), "Veltrin 2");
    EXPECT_EQ (json["Factory Info"]["Vendor"].toString(), "Korvane");
    ASSERT_TRUE (json["Classes"].isArray());
    // The module info lists two classes, and the first is the audio processor.
    EXPECT_EQ (json["Classes"].size(), 2);
    EXPECT_EQ (json["Classes"][0]["Category"].toString(), "Audio Module Class");
}

// --- The plug-in libraries load, export their format's entry point, and refuse
// --- to offer anything, so a host scanning the folders passes over them.

struct Library
{
    // RTLD_NOW resolves every symbol at load time, so an unresolved reference fails here; handle
    // is null on failure and dlerror tells why.
    explicit Library (const juce::File& file)
        : handle (dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~Library()
    {
        if (handle != nullptr)
            dlclose (handle);
    }
    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    // Null when the library does not export the name.
    template <typename T> T* symbol (const char* name) const
    {
        return reinterpret_cast<T*> (dlsym (handle, name));
    }

    void* handle;
};

// The first 20 bytes of the ELF header: the magic, class 2 (64-bit), data 1 (little-endian), type
// 3 at offset 16 (shared object) and machine 62 at offset 18 (x86-64).
bool isX86_64SharedObject (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes) || bytes.getSize() < 20)
        return false;
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    return std::memcmp (b, "\177ELF", 4) == 0 && b[4] == 2 && b[5] == 1 && read16 (b + 16) == 3 &&
           read16 (b + 18) == 62;
}

TEST (ResourceArchives, PluginLibrariesOfferNoPlugin)
{
    ScopedTempFolder temp;
    // All three archives go into one folder; their bundle names differ, so nothing is overwritten.
    for (const auto& archive : archives())
        ASSERT_TRUE (unpack (archive, temp.get()).wasOk());

    const auto vst3File = temp.get().getChildFile ("Veltrin 2.vst3/Contents/x86_64-linux/Veltrin 2.so");
    const auto clapFile = temp.get().getChildFile ("Veltrin 2.clap");
    const auto lv2File = temp.get().getChildFile ("Veltrin 2.lv2/libVeltrin 2.so");
    for (const auto& file : {vst3File, clapFile, lv2File})
        EXPECT_TRUE (isX86_64SharedObject (file)) << file.getFullPathName();

    Library vst3 (vst3File);
    ASSERT_NE (vst3.handle, nullptr) << dlerror();
    auto* getFactory = vst3.symbol<void*()> ("GetPluginFactory");
    auto* moduleEntry = vst3.symbol<bool (void*)> ("ModuleEntry");
    auto* moduleExit = vst3.symbol<bool()> ("ModuleExit");
    ASSERT_TRUE (getFactory != nullptr && moduleEntry != nullptr && moduleExit != nullptr);
    EXPECT_EQ (getFactory(), nullptr);
    EXPECT_FALSE (moduleEntry (vst3.handle));
    EXPECT_FALSE (moduleExit());

    // Laid out as the CLAP entry: its version triple, then init, deinit and the factory getter.
    struct ClapEntry
    {
        uint32_t major, minor, revision;
        bool (*init) (const char*);
        void (*deinit)();
        const void* (*getFactory) (const char*);
    };
    Library clap (clapFile);
    ASSERT_NE (clap.handle, nullptr) << dlerror();
    const auto* entry = clap.symbol<const ClapEntry> ("clap_entry");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->major, 1u);
    EXPECT_EQ (entry->minor, 2u);
    // init must refuse, and no plug-in factory may be offered.
    EXPECT_FALSE (entry->init (clapFile.getFullPathName().toRawUTF8()));
    EXPECT_EQ (entry->getFactory ("clap.plugin-factory"), nullptr);

    Library lv2 (lv2File);
    ASSERT_NE (lv2.handle, nullptr) << dlerror();
    auto* descriptor = lv2.symbol<const void*(uint32_t)> ("lv2_descriptor");
    ASSERT_NE (descriptor, nullptr);
    // Index 0 is the first descriptor; null there means the library describes no plug-in at all.
    EXPECT_EQ (descriptor (0), nullptr);
}
} // namespace
