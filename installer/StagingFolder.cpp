#include "installer/StagingFolder.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
const char stagingPrefix[] = ".kv-staging-";

// The names in a folder but "." and ".."; empty when it cannot be read.
std::vector<std::string> namesIn (const std::string& folder)
{
    std::vector<std::string> names;
    auto* dir = ::opendir (folder.c_str());

    if (dir == nullptr)
        return names;

    while (auto* entry = ::readdir (dir))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            names.emplace_back (entry->d_name);

    ::closedir (dir);
    return names;
}

bool removePath (const std::string& path)
{
    struct stat info = {};

    if (::lstat (path.c_str(), &info) != 0)
        return errno == ENOENT;

    if (!S_ISDIR (info.st_mode))
        return ::unlink (path.c_str()) == 0 || errno == ENOENT;

    // Emptying a folder takes the right to list, enter and write it. A folder of the user's that they
    // made read-only would otherwise keep its contents, and itself, for good.
    if ((info.st_mode & S_IRWXU) != S_IRWXU && info.st_uid == ::geteuid())
        ::chmod (path.c_str(), (info.st_mode & 07777) | S_IRWXU);

    for (const auto& name : namesIn (path))
        removePath (path + "/" + name);

    return ::rmdir (path.c_str()) == 0 || errno == ENOENT;
}

bool syncPath (const std::string& path)
{
    struct stat info = {};

    if (::lstat (path.c_str(), &info) != 0)
        return false;

    if (S_ISLNK (info.st_mode))
        return true;

    auto isFolder = S_ISDIR (info.st_mode);

    if (isFolder)
        for (const auto& name : namesIn (path))
            if (!syncPath (path + "/" + name))
                return false;

    auto fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0));

    if (fd < 0)
        return false;

    auto synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
}

// The process id in a staging folder's name: ".kv-staging-<pid>-<hex>"; 0 for any other name.
pid_t processOf (const std::string& name)
{
    const auto prefixLength = sizeof (stagingPrefix) - 1;

    if (name.compare (0, prefixLength, stagingPrefix) != 0)
        return 0;

    auto dash = name.find ('-', prefixLength);
    auto digits = name.substr (prefixLength, dash == std::string::npos ? 0 : dash - prefixLength);
    auto suffix = dash == std::string::npos ? std::string() : name.substr (dash + 1);

    if (digits.empty() || digits.size() > 10 || suffix.empty() ||
        digits.find_first_not_of ("0123456789") != std::string::npos ||
        suffix.find_first_not_of ("0123456789abcdef") != std::string::npos)
        return 0;

    auto pid = std::stoll (digits);
    return pid <= std::numeric_limits<pid_t>::max() ? (pid_t)pid : 0;
}

// A process of another user still counts as running.
bool processRuns (pid_t pid)
{
    return ::kill (pid, 0) == 0 || errno != ESRCH;
}
} // namespace

// Hidden, and named after this process, so that two installers working in one folder at the same
// time never share it and no status check mistakes it for a bundle.
juce::File makeStagingFolder (const juce::File& installFolder)
{
    auto prefix = stagingPrefix + juce::String ((int)::getpid()) + "-";

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        auto folder =
            installFolder.getChildFile (prefix + juce::String::toHexString (juce::Random().nextInt64()));

        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
            return folder;
    }

    return {};
}

// A run that was killed leaves its staging folder behind, possibly with a whole bundle inside that a
// host scanning the folder would load. Only the process id tells a folder in use from one that is
// not: another installer may be working in the same folder at this moment.
void removeStaleStagingFolders (const juce::File& installFolder)
{
    auto folder = installFolder.getFullPathName().toStdString();

    for (const auto& name : namesIn (folder))
    {
        auto pid = processOf (name);
        auto path = folder + "/" + name;
        struct stat info = {};

        if (pid > 0 && !processRuns (pid) && ::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode))
            removePath (path);
    }
}

bool isStagingName (const juce::String& name)
{
    return name.startsWith (stagingPrefix);
}

bool removeTree (const juce::File& file)
{
    return removePath (file.getFullPathName().toStdString());
}

bool syncTree (const juce::File& folder)
{
    return syncPath (folder.getFullPathName().toStdString());
}
