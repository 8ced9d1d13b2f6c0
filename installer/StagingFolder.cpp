#include "installer/StagingFolder.h"

#include "installer/FileTree.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char stagingPrefix[] = ".kv-staging-";
const char lockName[] = "lock";

// A staging folder is made under a name with this ending and only takes its own name once its lock
// is held, so that no other run ever sees a staging folder of a live run without its lock.
const char makingSuffix[] = ".new";

enum class Kind
{
    none,
    staging, // ".kv-staging-<pid>-<hex>": holds its lock, or was left by an ended run
    making   // ".kv-staging-<pid>-<hex>.new": may be empty for a moment while a run makes it
};

bool isNumber (const std::string& text, const char* digits, size_t longest)
{
    return !text.empty() && text.size() <= longest && text.find_first_not_of (digits) == std::string::npos;
}

Kind kindOf (std::string name)
{
    const auto prefixLength = sizeof (stagingPrefix) - 1, suffixLength = sizeof (makingSuffix) - 1;

    if (name.compare (0, prefixLength, stagingPrefix) != 0)
        return Kind::none;

    auto making = name.size() > suffixLength &&
                  name.compare (name.size() - suffixLength, suffixLength, makingSuffix) == 0;

    if (making)
        name.resize (name.size() - suffixLength);

    auto dash = name.find ('-', prefixLength);

    if (dash == std::string::npos ||
        !isNumber (name.substr (prefixLength, dash - prefixLength), "0123456789", 10) ||
        !isNumber (name.substr (dash + 1), "0123456789abcdef", 16))
        return Kind::none;

    return making ? Kind::making : Kind::staging;
}

// Whatever a bundle set aside or unpacked there still holds goes under a neutral name, so that a
// staging folder that cannot be removed holds nothing named like a bundle.
void neutralise (const std::string& folder)
{
    auto unpacked = folder + "/unpacked";
    int next = 0;

    for (const auto& name : namesIn (unpacked))
    {
        if (name.rfind ("left-", 0) == 0)
            continue;

        while (next < 1000 &&
               ::renameat2 (AT_FDCWD, (unpacked + "/" + name).c_str(), AT_FDCWD,
                            (unpacked + "/left-" + std::to_string (next)).c_str(), RENAME_NOREPLACE) != 0 &&
               errno == EEXIST)
            ++next;

        ++next;
    }
}

// Everything but the lock file goes while the lock is held, then the lock file, so that no other run
// can take the lock of a folder that still holds something. The lock is let go before the folder
// itself goes: a file system in user space keeps a removed file that is still open as a hidden file
// in its folder, and the folder could then never be removed. Closes lockFd when the folder is gone.
bool removeHolding (const std::string& folder, int& lockFd)
{
    auto emptied = true;

    for (const auto& name : namesIn (folder))
        if (name != lockName && !removePath (folder + "/" + name))
            emptied = false;

    if (!emptied)
        return false;

    ::unlink ((folder + "/" + lockName).c_str());
    ::close (lockFd);
    lockFd = -1;

    // What the file system still showed in the folder a moment ago, the lock file among it, goes too.
    return ::rmdir (folder.c_str()) == 0 || errno == ENOENT || removePath (folder);
}

// For a folder that is not to be this run's after all.
void abandon (const std::string& folder, int& lockFd)
{
    if (!removeHolding (folder, lockFd))
        ::close (lockFd);

    lockFd = -1;
}

// The lock of a folder that another run holds cannot be taken, nor can one on a file system that
// gives no locks: whether that folder's run is alive cannot be told. A lock file this run cannot
// open tells nothing either, and a link in its place may lead to any file; the folder stays. Open
// does not wait on a fifo put in its place.
void removeIfEnded (const std::string& folder, Kind kind)
{
    struct stat info = {};

    if (::lstat (folder.c_str(), &info) != 0 || !S_ISDIR (info.st_mode))
        return;

    auto fd = ::open ((folder + "/" + lockName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd >= 0)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && !removeHolding (folder, fd))
            neutralise (folder);

        if (fd >= 0)
            ::close (fd);
    }
    else if (errno == ENOENT)
    {
        // A folder still being made is empty until its lock file appears, and only an empty one goes.
        if (kind == Kind::making)
            ::rmdir (folder.c_str());
        else if (!removePath (folder))
            neutralise (folder);
    }
}

enum class Attempt
{
    done,
    lost,  // another run took the folder or its name; a fresh name may do
    failed // the install folder takes none; another try would only leave more behind
};

// Takes the lock on a fresh lock file in a folder being made; the lock file may have been removed by
// another run that took its lock before this one could, and then the folder is not this run's. A
// file system that gives no lock at all leaves the run to go on without one.
Attempt lockNewFolder (const std::string& making, int& lockFd)
{
    lockFd =
        ::open ((making + "/" + lockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

    // Another run cleaning up may have removed the folder while it was still empty.
    if (lockFd < 0)
    {
        auto removed = errno == ENOENT;
        ::rmdir (making.c_str());
        return removed ? Attempt::lost : Attempt::failed;
    }

    struct stat info = {};

    // A lock already taken is another run's, which found the folder before its lock and is removing it.
    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    {
        ::close (lockFd);
        lockFd = -1;
        return Attempt::lost;
    }

    if (::fstat (lockFd, &info) != 0 || info.st_nlink == 0)
    {
        abandon (making, lockFd);
        return Attempt::lost;
    }

    return Attempt::done;
}

// Makes a staging folder under a fresh name at path; lockFd is its lock file's, open, when done.
Attempt makeFolder (const std::string& path, int& lockFd)
{
    auto making = path + makingSuffix;

    if (::mkdir (making.c_str(), 0777) != 0)
        return errno == EEXIST ? Attempt::lost : Attempt::failed;

    auto made = lockNewFolder (making, lockFd);

    if (made != Attempt::done)
        return made;

    if (std::rename (making.c_str(), path.c_str()) == 0)
        return Attempt::done;

    auto taken = errno == EEXIST || errno == ENOTEMPTY;
    abandon (making, lockFd);
    return taken ? Attempt::lost : Attempt::failed;
}
} // namespace

StagingFolder::StagingFolder (const juce::File& installFolder)
{
    auto parent = installFolder.getFullPathName().toStdString();

    // One made in an append-only or immutable folder could never be removed.
    if (keepsEveryName (parent))
        return;

    auto prefix = parent + "/" + stagingPrefix + std::to_string (::getpid()) + "-";
    auto made = Attempt::lost;

    for (int attempt = 0; attempt < 16 && made == Attempt::lost; ++attempt)
    {
        auto path = prefix + juce::String::toHexString (juce::Random().nextInt64()).toStdString();
        made = makeFolder (path, lockFd);

        if (made == Attempt::done)
            folder = juce::File (juce::String::fromUTF8 (path.c_str()));
    }
}

StagingFolder::~StagingFolder()
{
    if (lockFd >= 0)
        ::close (lockFd);
}

// A folder that keeps something keeps its lock file, and a later run, finding the lock free, tries again.
bool StagingFolder::remove()
{
    if (!isValid())
        return true;

    auto path = folder.getFullPathName().toStdString();

    if (removeHolding (path, lockFd))
        return true;

    neutralise (path);
    return false;
}

// A killed run, or one whose folder would not go, leaves a staging folder, perhaps holding a whole
// bundle a host would load; a run working beside this one holds the lock of its own.
void StagingFolder::removeEnded (const juce::File& installFolder)
{
    auto path = installFolder.getFullPathName().toStdString();

    for (const auto& name : namesIn (path))
    {
        auto kind = kindOf (name);

        if (kind != Kind::none)
            removeIfEnded (path + "/" + name, kind);
    }
}

bool StagingFolder::isStagingName (const juce::String& name)
{
    return name.startsWith (stagingPrefix);
}
