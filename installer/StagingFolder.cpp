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

bool removeLeftBehind (const std::string& folder)
{
    if (removePath (folder))
        return true;

    neutralise (folder);
    return false;
}

// The lock of a folder that another run holds cannot be taken. A lock file this run cannot open tells
// nothing, and the folder stays; open does not wait on a fifo put in its place.
void removeIfEnded (const std::string& folder, Kind kind)
{
    struct stat info = {};

    if (::lstat (folder.c_str(), &info) != 0 || !S_ISDIR (info.st_mode))
        return;

    auto fd = ::open ((folder + "/" + lockName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd >= 0)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            removeLeftBehind (folder);

        ::close (fd);
    }
    else if (errno == ENOENT)
    {
        // A folder still being made is empty until its lock file appears, and only an empty one goes.
        if (kind == Kind::making)
            ::rmdir (folder.c_str());
        else
            removeLeftBehind (folder);
    }
}

// Takes the lock on a fresh lock file in a folder being made; the lock file may have been removed by
// another run that took its lock before this one could, and then the folder is not this run's.
int lockNewFolder (const std::string& making)
{
    auto fd =
        ::open ((making + "/" + lockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

    if (fd < 0)
    {
        ::rmdir (making.c_str());
        return -1;
    }

    struct stat info = {};

    // A lock already taken is another run's, which found the folder before its lock and is removing
    // it; a lock that cannot be had at all leaves the folder to this run to remove.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno != EWOULDBLOCK)
            removePath (making);

        ::close (fd);
        return -1;
    }

    if (::fstat (fd, &info) != 0 || info.st_nlink == 0)
    {
        removePath (making);
        ::close (fd);
        return -1;
    }

    return fd;
}
} // namespace

StagingFolder::StagingFolder (const juce::File& installFolder)
{
    auto prefix = installFolder.getFullPathName().toStdString() + "/" + stagingPrefix +
                  std::to_string (::getpid()) + "-";

    for (int attempt = 0; attempt < 16 && lockFd < 0; ++attempt)
    {
        auto path = prefix + juce::String::toHexString (juce::Random().nextInt64()).toStdString();
        auto making = path + makingSuffix;

        if (::mkdir (making.c_str(), 0777) != 0)
            continue;

        auto fd = lockNewFolder (making);

        if (fd < 0)
            continue;

        if (std::rename (making.c_str(), path.c_str()) == 0)
        {
            folder = juce::File (juce::String::fromUTF8 (path.c_str()));
            lockFd = fd;
        }
        else
        {
            removePath (making);
            ::close (fd);
        }
    }
}

StagingFolder::~StagingFolder()
{
    if (lockFd >= 0)
        ::close (lockFd);
}

// The lock file goes last, and only once all else is gone: a folder that keeps something keeps its
// lock file, and a later run, finding the lock free, tries again.
bool StagingFolder::remove()
{
    if (!isValid())
        return true;

    auto path = folder.getFullPathName().toStdString();
    auto emptied = true;

    for (const auto& name : namesIn (path))
        if (name != lockName && !removePath (path + "/" + name))
            emptied = false;

    if (emptied)
    {
        ::unlink ((path + "/" + lockName).c_str());

        if (::rmdir (path.c_str()) == 0 || errno == ENOENT)
        {
            ::close (lockFd);
            lockFd = -1;
            return true;
        }
    }

    neutralise (path);
    return false;
}

// A killed run leaves a staging folder, perhaps holding a whole bundle a host would load; a run
// working beside this one holds the lock of its own.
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
