#include "installer/InstallRun.h"

#include "BinaryData.h"
#include "installer/BundleStatus.h"
#include "installer/FileTree.h"
#include "installer/FolderCreation.h"
#include "installer/StagingFolder.h"
#include "installer/Utf8Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace
{
// True also for a link whose target is gone, which exists() does not see.
bool standsAt (const juce::File& file)
{
    return file.exists() || file.isSymbolicLink();
}

// Whether the folder holding an entry lets this process take the entry out: write and search permission
// (its access list and a read-only mount included), neither immutable nor append-only, and under a
// sticky bit the folder or the entry is the user's. A folder whose flags cannot be read passes.
bool canRemoveEntry (const juce::File& entry)
{
    auto folder = entry.getParentDirectory().getFullPathName();
    struct stat folderInfo = {}, entryInfo = {};

    if (::faccessat (AT_FDCWD, folder.toRawUTF8(), W_OK | X_OK, AT_EACCESS) != 0 ||
        ::lstat (folder.toRawUTF8(), &folderInfo) != 0 ||
        ::lstat (entry.getFullPathName().toRawUTF8(), &entryInfo) != 0)
        return false;

    auto user = ::geteuid();

    if ((folderInfo.st_mode & S_ISVTX) != 0 && user != 0 && folderInfo.st_uid != user &&
        entryInfo.st_uid != user)
        return false;

    return !keepsEveryName (folder.toStdString());
}

// Deletes a bundle where it stands, where it cannot leave its path in one step. An LV2 host finds a
// plug-in through its manifest and every host needs the library, so those go first: a deletion cut
// short (a full disk, an overlay without room for one more whiteout) leaves a remnant that no host
// loads, never part of a plug-in that loads. Nothing is deleted where the bundle folder itself could
// not go, which would leave an empty bundle that reads as installed; nor where a folder in it cannot
// be read, as a library there would stay. A link at the bundle path goes as a link.
bool removeInPlace (const juce::File& bundle)
{
    auto path = bundle.getFullPathName().toStdString();
    std::vector<std::string> keys;

    if (!canRemoveEntry (bundle) || !findFilesEndingWith (path, ".so", keys))
        return false;

    struct stat info = {};
    auto manifest = path + "/manifest.ttl";

    if (::lstat (manifest.c_str(), &info) == 0 && !S_ISDIR (info.st_mode))
        keys.insert (keys.begin(), manifest);

    for (const auto& key : keys)
        if (!removePath (key))
            return false;

    return removeTree (bundle);
}

juce::String entryPath (const juce::ZipFile::ZipEntry& entry)
{
    return entry.filename.replaceCharacter ('\\', '/');
}

// The framework refuses names that resolve outside the target, but still unpacks "a/../b" and
// writes link members, whose targets may point anywhere; an archive is input, so neither is taken.
bool isSafeEntry (const juce::ZipFile::ZipEntry& entry)
{
    if (entry.isSymbolicLink || !isWellFormedUtf8 (entry.filename))
        return false;

    auto path = entryPath (entry);

    if (juce::File::isAbsolutePath (path))
        return false;

    return !juce::StringArray::fromTokens (path, "/", {}).contains ("..");
}

bool isFolderEntry (const juce::ZipFile::ZipEntry& entry)
{
    return entryPath (entry).endsWithChar ('/');
}

// The framework does not check what it inflates, so a damaged member would be installed as it
// comes out. The checksums it skips are read here from the archive's central directory, in the
// order the framework lists the members; empty when the two do not agree on the members.
std::vector<juce::uint32> readChecksums (const juce::MemoryBlock& archive, const juce::ZipFile& zip)
{
    auto* bytes = static_cast<const juce::uint8*> (archive.getData());
    auto size = archive.getSize();
    auto u16 = [bytes] (size_t at) { return (size_t)juce::ByteOrder::littleEndianShort (bytes + at); };
    auto u32 = [bytes] (size_t at) { return juce::ByteOrder::littleEndianInt (bytes + at); };

    const size_t endRecordSize = 22, headerSize = 46, longestComment = 0xffff;

    if (size < endRecordSize)
        return {};

    auto end = size - endRecordSize;
    auto lowest = end > longestComment ? end - longestComment : 0;

    while (u32 (end) != 0x06054b50)
        if (end-- == lowest)
            return {};

    if ((int)u16 (end + 10) != zip.getNumEntries())
        return {};

    std::vector<juce::uint32> checksums;
    size_t pos = u32 (end + 16);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        if (pos + headerSize > size || u32 (pos) != 0x02014b50 || pos + headerSize + u16 (pos + 28) > size)
            return {};

        auto* name = reinterpret_cast<const char*> (bytes + pos + headerSize);

        if (juce::String::fromUTF8 (name, (int)u16 (pos + 28)) != zip.getEntry (i)->filename)
            return {};

        checksums.push_back (u32 (pos + 16));
        pos += headerSize + u16 (pos + 28) + u16 (pos + 30) + u16 (pos + 32);
    }

    return checksums;
}

// Inflates one member into place and checks it against the size and checksum the archive gives.
bool writeMember (juce::ZipFile& zip, int index, const juce::File& target, juce::uint32 checksum,
                  juce::HeapBlock<char>& buffer, int bufferSize)
{
    auto& entry = *zip.getEntry (index);
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

    if (in == nullptr || !createFolder (target.getParentDirectory()).wasOk())
        return false;

    if (standsAt (target) && !target.deleteFile())
        return false;

    auto crc = crc32 (0, nullptr, 0);
    juce::int64 written = 0;

    {
        // The chunks are large, so the stream keeps no buffer of its own: every write goes straight
        // to the file and reports its own failure.
        juce::FileOutputStream out (target, 1);

        if (out.failedToOpen())
            return false;

        for (int got; (got = in->read (buffer, bufferSize)) > 0; written += got)
        {
            crc = crc32 (crc, reinterpret_cast<const Bytef*> (buffer.get()), (uInt)got);

            if (!out.write (buffer, (size_t)got))
                return false;
        }
    }

    startWriteback (target);
    target.setCreationTime (entry.fileTime);
    target.setLastModificationTime (entry.fileTime);
    target.setLastAccessTime (entry.fileTime);

    return written == entry.uncompressedSize && (juce::uint32)crc == checksum;
}

// Writes every member below folder, in archive order, as the framework's uncompressTo would (files
// as new files with the default mode, folders created, parents made on the way), but refuses the
// whole archive before writing anything if one member could land outside the folder.
bool unpackArchive (const Archive& archive, const juce::File& folder)
{
    if (archive.data == nullptr || archive.size == 0)
        return false;

    juce::MemoryBlock copy (archive.data, archive.size);
    juce::ZipFile zip (new juce::MemoryInputStream (copy, false), true);
    auto checksums = readChecksums (copy, zip);

    if (checksums.empty())
        return false;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        auto& entry = *zip.getEntry (i);

        if (!isSafeEntry (entry) || !fitsPathLimit (folder.getChildFile (entryPath (entry))))
            return false;
    }

    const int bufferSize = 1 << 20;
    juce::HeapBlock<char> buffer ((size_t)bufferSize);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        auto& entry = *zip.getEntry (i);
        auto path = entryPath (entry);

        if (path.isEmpty())
            continue;

        auto target = folder.getChildFile (path);

        if (!target.isAChildOf (folder))
            return false;

        auto worked = isFolderEntry (entry)
                          ? createFolder (target).wasOk()
                          : writeMember (zip, i, target, checksums[(size_t)i], buffer, bufferSize);

        if (!worked)
            return false;
    }

    return true;
}

// Where a top-level member of the archive went, and where whatever stood there before now is (an
// invalid file when nothing did), so that the member can be taken back.
struct Placement
{
    juce::File target;
    juce::File previous;
};

bool exchange (const juce::File& a, const juce::File& b)
{
    return ::renameat2 (AT_FDCWD, a.getFullPathName().toRawUTF8(), AT_FDCWD, b.getFullPathName().toRawUTF8(),
                        RENAME_EXCHANGE) == 0;
}

bool moveTo (const juce::File& from, const juce::File& to)
{
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

// A folder changes parents only with write permission on itself, for its entry "..": a bundle folder
// the user made read-only could never be set aside. The user's own gets that permission back for the
// move, as deleting it afterwards takes anyway; another user's stays as it is, and so does the mode
// when the move fails all the same. errno is the move's.
template <typename Move> bool moveWithOwnerWrite (const juce::File& folder, Move&& move)
{
    if (move())
        return true;

    auto error = errno;
    auto path = folder.getFullPathName();
    struct stat info = {};

    if (error != EACCES || ::lstat (path.toRawUTF8(), &info) != 0 || !S_ISDIR (info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & S_IWUSR) != 0 ||
        ::chmod (path.toRawUTF8(), (info.st_mode & 07777) | S_IWUSR) != 0)
    {
        errno = error;
        return false;
    }

    if (move())
        return true;

    error = errno;
    ::chmod (path.toRawUTF8(), info.st_mode & 07777);
    errno = error;
    return false;
}

bool setAside (const juce::File& bundle, const juce::File& aside)
{
    return moveWithOwnerWrite (bundle, [&] { return moveTo (bundle, aside); });
}

// On an overlay file system a folder of the lower layer cannot be renamed (without redirect_dir), so
// the old bundle there cannot go whole; it is deleted in place, the way an uninstall does where it
// must, and the new one moved in. The path is empty meanwhile, and the move fails unless the old one
// went entirely, so that only a whole new bundle there counts as placed.
bool replaceInPlace (const juce::File& staged, const juce::File& target)
{
    return removeInPlace (target) && moveTo (staged, target);
}

// Sets whatever stands at the target aside into the staging folder, then moves the staged member
// there. Each step is one rename, so the old bundle goes whole and the new one arrives whole:
// deleting the old one in place could, with another installer working in the same folder at the
// same moment, delete file by file the bundle that installer had just put there. A bundle that
// installer puts there in between is set aside in turn. If the new one cannot be put in place,
// the old one goes back.
bool setAsideAndPlace (const juce::File& staged, Placement& placement, const juce::File& staging, int index)
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        auto aside = staging.getChildFile ("previous-" + juce::String (index) + "-" + juce::String (attempt));

        if (setAside (placement.target, aside))
            placement.previous = aside;
        else if (errno == EXDEV)
            return replaceInPlace (staged, placement.target);
        else if (errno != ENOENT)
            break;

        if (moveTo (staged, placement.target))
            return true;
    }

    if (placement.previous != juce::File() && !standsAt (placement.target))
        moveTo (placement.previous, placement.target);

    return false;
}

// Puts a staged member at its place in the install folder. Where the file system can, the two change
// places in one step, so that at every instant one whole bundle stands at the path, whenever the
// process is killed; the old one is then left at the staged place, inside the staging folder.
// Elsewhere the old one is set aside first, which leaves the path empty for a moment.
bool placeMember (const juce::File& staged, Placement& placement, const juce::File& staging, int index)
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        if (moveWithOwnerWrite (placement.target, [&] { return exchange (staged, placement.target); }))
        {
            placement.previous = staged;
            return true;
        }

        // With nothing at the target there is nothing to exchange; something may arrive there
        // before the rename, and then the exchange is tried again.
        if (errno != ENOENT)
            break;

        if (moveTo (staged, placement.target))
            return true;
    }

    return setAsideAndPlace (staged, placement, staging, index);
}

// Puts whatever stood at the target before back in place of the member.
void takeBack (const Placement& placement, const juce::File& staging, int index)
{
    if (placement.previous != juce::File() && exchange (placement.previous, placement.target))
        return;

    moveTo (placement.target, staging.getChildFile ("withdrawn-" + juce::String (index)));

    if (placement.previous != juce::File())
        moveTo (placement.previous, placement.target);
}

// The top-level members of the unpacked archive, the bundle first; empty when the bundle is not
// among them or a member would take the name of a staging folder.
juce::Array<juce::File> membersToPlace (const juce::File& unpacked, const juce::String& bundleName)
{
    auto bundle = unpacked.getChildFile (bundleName);

    if (!bundle.exists() || bundle.isSymbolicLink())
        return {};

    juce::Array<juce::File> members{bundle};

    auto found = unpacked.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                          juce::File::FollowSymlinks::no);
    std::sort (found.begin(), found.end());

    for (const auto& member : found)
    {
        if (StagingFolder::isStagingName (member.getFileName()))
            return {};

        if (member != bundle)
            members.add (member);
    }

    return members;
}

// Every top-level member of the archive goes into the install folder, each whole, and all of them
// or none: if one cannot be placed, those placed before it are taken back.
bool placeMembers (const juce::File& unpacked, const juce::File& bundle, const juce::File& staging)
{
    auto members = membersToPlace (unpacked, bundle.getFileName());
    std::vector<Placement> placed;

    for (int i = 0; i < members.size(); ++i)
    {
        Placement placement{bundle.getSiblingFile (members[i].getFileName()), {}};

        if (!placeMember (members[i], placement, staging, i))
        {
            for (auto k = (int)placed.size(); --k >= 0;)
                takeBack (placed[(size_t)k], staging, k);

            return false;
        }

        placed.push_back (placement);
    }

    return !members.isEmpty();
}

// The installed bundle is only replaced once the new one is complete beside it. A staging folder that
// cannot be removed fails the run, though the new bundle stands: what it set aside stays behind.
bool installBundle (const juce::File& installFolder, const juce::File& bundle, const Archive& archive)
{
    if (!makeDurableFolder (installFolder))
        return false;

    StagingFolder staging (installFolder);

    if (!staging.isValid())
        return false;

    // The archive is unpacked into a folder of its own, so no member can take the name of a set-aside
    // bundle. It is synced once it is whole, before it goes into place, so that after a power cut the
    // path holds the old bundle or the new one, never one whose files were not yet written.
    auto unpacked = staging.getFile().getChildFile ("unpacked");
    auto worked = createFolder (unpacked).wasOk() && unpackArchive (archive, unpacked) &&
                  syncTree (unpacked) && placeMembers (unpacked, bundle, staging.getFile());

    return staging.remove() && worked;
}

// The bundle leaves its path in one rename, into a staging folder that is deleted afterwards, so a
// failure or a kill part way through the deletion never leaves part of a bundle where hosts look for
// it. Where that way is closed, the bundle is deleted in place: a full disk has no room for the
// staging folder, another user's bundle folder without write permission cannot change parents, and
// an overlay cannot rename a folder of its lower layer. The uninstall counts as done only when a look
// at the path finds nothing there; a look that fails for another reason must not pass for one.
bool uninstallBundle (const juce::File& bundle)
{
    StagingFolder staging (bundle.getParentDirectory());

    if (!staging.isValid())
        return removeInPlace (bundle);

    auto moved = setAside (bundle, staging.getFile().getChildFile ("previous-0")) || errno == ENOENT;
    auto cleared = staging.remove();

    return (moved ? isGone (bundle) : removeInPlace (bundle)) && cleared;
}

// changed tells whether the run may have changed the install folder's entries, which must then be synced.
bool runFormat (const juce::String& productName, const juce::File& installFolder, int formatIndex,
                bool uninstallMode, const Archive& archive, bool& changed)
{
    changed = false;

    // Without a folder the bundle path would lie at the file-system root.
    if (installFolder == juce::File())
        return uninstallMode;

    auto bundle = getBundleFile (installFolder, productName, formatIndex);

    // Also before an uninstall's shortcut for a missing bundle: a killed uninstall has already moved
    // the bundle away, into the staging folder it left behind.
    StagingFolder::removeEnded (installFolder);

    // A bundle already gone leaves nothing to sync, and its folder may be missing as well. Where the
    // names are encrypted and the key is not there, nothing can be found, so nothing is known gone.
    changed = !uninstallMode || !isGone (bundle);

    if (uninstallMode)
        return changed ? uninstallBundle (bundle) : !isInLockedEncryptedFolder (bundle);

    return installBundle (installFolder, bundle, archive);
}

// A rename is only sure to outlast a power cut once the folder that holds the name is synced; until
// then the folder may come back with the old bundle, though the screen said the new one was in place.
// Each folder is synced once, whichever formats share it, before the outcome is known; a format whose
// folder cannot be synced, or is gone by then, has not surely done its part.
void syncFolders (const std::array<juce::File, 3>& installFolders, const std::array<bool, 3>& changed,
                  std::array<bool, 3>& worked)
{
    for (size_t i = 0; i < 3; ++i)
    {
        auto folder = installFolders[i];
        auto syncedBefore = false;

        for (size_t k = 0; k < i; ++k)
            syncedBefore = syncedBefore || (worked[k] && changed[k] && installFolders[k] == folder);

        if (!worked[i] || !changed[i] || syncedBefore || syncFolder (folder))
            continue;

        for (size_t k = i; k < 3; ++k)
            if (installFolders[k] == folder && changed[k])
                worked[k] = false;
    }
}
} // namespace

std::array<Archive, 3> embeddedArchives()
{
    return {{{BinaryData::vst3_zip, (size_t)BinaryData::vst3_zipSize},
             {BinaryData::clap_zip, (size_t)BinaryData::clap_zipSize},
             {BinaryData::lv2_zip, (size_t)BinaryData::lv2_zipSize}}};
}

InstallOutcome runInstall (const juce::String& productName, const std::array<juce::File, 3>& installFolders,
                           std::array<bool, 3>& formatSelected, bool uninstallMode,
                           const std::array<Archive, 3>& archives)
{
    std::array<bool, 3> handled{}, worked{}, changed{};

    for (size_t i = 0; i < 3; ++i)
    {
        if (!formatSelected[i])
            continue;

        handled[i] = true;
        worked[i] =
            runFormat (productName, installFolders[i], (int)i, uninstallMode, archives[i], changed[i]);
        formatSelected[i] = false;
    }

    syncFolders (installFolders, changed, worked);

    InstallOutcome outcome;

    for (size_t i = 0; i < 3; ++i)
        if (handled[i] && !worked[i])
            outcome.failedFormats.add ((int)i);

    return outcome;
}
