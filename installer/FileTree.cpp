/*
 * Works on file trees through direct system calls, so each failure surfaces instead of being
 * passed over. Removal descends through folder descriptors with openat and unlinkat, giving the
 * owner full rights to each folder first; the suffix search opens folders the same way and
 * recurses only after closing each listing. Syncing flushes children before the folder that names
 * them. The other checks ask the kernel whether a path is absent, whether its nearest standing
 * folder is fscrypt-locked, and whether a folder's flags forbid taking names out.
 */
#include "installer/FileTree.h"

#include "installer/FolderCreation.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/fscrypt.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool syncOne (const std::string& path, bool isFolder)
{
    auto fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0));

    if (fd < 0)
        return false;

    auto synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
}

bool syncPath (const std::string& path)
{
    struct stat info = {};

    if (::lstat (path.c_str(), &info) != 0)
        return false;

    // Links are neither followed nor synced and count as done, so a link into another tree flushes
    // nothing there.
    if (S_ISLNK (info.st_mode))
        return true;

    auto isFolder = S_ISDIR (info.st_mode);

    // Children are synced before the folder holding them, and the first failure ends the walk; a
    // folder that cannot be listed yields no names and is synced alone.
    if (isFolder)
        for (const auto& name : namesIn (path))
            if (!syncPath (path + "/" + name))
                return false;

    return syncOne (path, isFolder);
}

// The names but "." and ".." of an open folder, which is closed afterwards; empty for none.
std::vector<std::string> readNames (DIR* dir)
{
    std::vector<std::string> names;

    if (dir == nullptr)
        return names;

    while (auto* entry = ::readdir (dir))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            names.emplace_back (entry->d_name);

    ::closedir (dir);
    return names;
}

// Emptying a folder takes the right to list, enter and write it. A folder of the user's that they
// made read-only would otherwise keep its contents, and itself, for good.
void openUpAt (int parent, const char* name, const struct stat& info)
{
    // Only the owner's bits are added and the rest, setuid and sticky included, are kept; folders
    // owned by someone else are left alone.
    if ((info.st_mode & S_IRWXU) != S_IRWXU && info.st_uid == ::geteuid())
        ::fchmodat (parent, name, (info.st_mode & 07777) | S_IRWXU, 0);
}

// Each file is named from the folder that holds it, so that a tree goes whatever the length of its
// paths: a staging folder beside a home near the system's limit holds paths longer than any it takes.
bool removeAt (int parent, const char* name)
{
    struct stat info = {};

    // A name already gone counts as removed, so two removals racing over one tree both succeed.
    if (::fstatat (parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;

    if (!S_ISDIR (info.st_mode))
        return ::unlinkat (parent, name, 0) == 0 || errno == ENOENT;

    openUpAt (parent, name, info);

    auto folder = ::openat (parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (folder >= 0)
    {
        // The listing takes over a descriptor of its own and closes it.
        auto listed = ::fcntl (folder, F_DUPFD_CLOEXEC, 0);
        // Listing through a duplicate keeps folder open as the parent descriptor for removing each
        // child.
        auto* dir = listed >= 0 ? ::fdopendir (listed) : nullptr;

        if (dir == nullptr && listed >= 0)
            ::close (listed);

        // Each child's result is dropped: the final rmdir fails while anything remains, and that
        // is the one answer returned.
        for (const auto& child : readNames (dir))
            removeAt (folder, child.c_str());

        ::close (folder);
    }

    return ::unlinkat (parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}
} // namespace

std::vector<std::string> namesIn (const std::string& folder)
{
    return readNames (::opendir (folder.c_str()));
}

bool removePath (const std::string& path)
{
    return removeAt (AT_FDCWD, path.c_str());
}

bool findFilesEndingWith (const std::string& folder, const std::string& ending,
                          std::vector<std::string>& found)
{
    struct stat info = {};

    // A missing folder holds nothing to add and is no failure; a file or link at the path adds
    // nothing.
    if (::lstat (folder.c_str(), &info) != 0)
        return errno == ENOENT;

    if (!S_ISDIR (info.st_mode))
        return true;

    openUpAt (AT_FDCWD, folder.c_str(), info);
    auto* dir = ::opendir (folder.c_str());

    if (dir == nullptr)
        return false;

    std::vector<std::string> folders;
    // readdir returns null both at the end and on error, so errno is cleared before every call;
    // the lstat for DT_UNKNOWN entries could also leave it set.
    errno = 0;

    while (auto* entry = ::readdir (dir))
    {
        std::string name (entry->d_name);

        if (name == "." || name == "..")
            continue;

        auto path = folder + "/" + name;

        if (entry->d_type == DT_DIR ||
            (entry->d_type == DT_UNKNOWN && ::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode)))
            folders.push_back (path);
        else if (name.size() > ending.size() &&
                 name.compare (name.size() - ending.size(), ending.size(), ending) == 0)
            found.push_back (path);

        errno = 0;
    }

    auto listed = errno == 0;
    ::closedir (dir);

    // Subfolders are walked after the listing closes, so only one listing is open at a time; after
    // a failure the && skips every remaining folder.
    for (const auto& below : folders)
        listed = listed && findFilesEndingWith (below, ending, found);

    return listed;
}

bool removeTree (const juce::File& file)
{
    return removePath (file.getFullPathName().toStdString());
}

void startWriteback (const juce::File& file)
{
    // A length of zero asks sync_file_range to cover up to the end of the file; its failure is
    // ignored, since this only starts writing early.
    auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);

    if (fd < 0)
        return;

    ::sync_file_range (fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close (fd);
}

bool syncTree (const juce::File& folder)
{
    return syncPath (folder.getFullPathName().toStdString());
}

bool syncFolder (const juce::File& folder)
{
    return syncOne (folder.getFullPathName().toStdString(), true);
}

bool isGone (const juce::File& file)
{
    struct stat info = {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 &&
           (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG);
}

bool isInLockedEncryptedFolder (const juce::File& file)
{
    // Nothing can stand at a path the system cannot hold, and walking up one would copy it once per
    // segment.
    if (!fitsPathLimit (file))
        return false;

    auto folder = file;

    // The walk stops at the root, whose parent is itself, so a missing file is judged by the
    // nearest folder that stands.
    while (isGone (folder) && folder != folder.getParentDirectory())
        folder = folder.getParentDirectory();

    auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return false;

    fscrypt_get_policy_ex_arg policy = {};
    policy.policy_size = sizeof (policy.policy);
    fscrypt_get_key_status_arg key = {};

    // A folder without encryption fails this ioctl and so counts as unlocked.
    auto locked = ::ioctl (fd, FS_IOC_GET_ENCRYPTION_POLICY_EX, &policy) == 0 &&
                  policy.policy.version == FSCRYPT_POLICY_V2;

    if (locked)
    {
        key.key_spec.type = FSCRYPT_KEY_SPEC_TYPE_IDENTIFIER;
        std::memcpy (key.key_spec.u.identifier, policy.policy.v2.master_key_identifier,
                     FSCRYPT_KEY_IDENTIFIER_SIZE);
        // Any key status other than present counts as locked.
        locked = ::ioctl (fd, FS_IOC_GET_ENCRYPTION_KEY_STATUS, &key) == 0 &&
                 key.status != FSCRYPT_KEY_STATUS_PRESENT;
    }

    ::close (fd);
    return locked;
}

bool keepsEveryName (const std::string& folder)
{
    auto fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return false;

    int flags = 0;
    auto known = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close (fd);
    return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}
