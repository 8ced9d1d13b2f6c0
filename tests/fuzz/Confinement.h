#pragma once

// Include in exactly one source of a fuzz target. While an input is handled, every call of the
// program that creates, replaces or removes a file or folder goes through here, and one that would
// touch anything outside the target's scratch folder stops the run before it happens, so no input
// can harm the machine the fuzzer runs on. The fuzzer's own work between inputs is not checked.

#include "FuzzSupport.h"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace confinement
{
inline std::string& allowedRoot()
{
    static std::string root;
    return root;
}

inline bool& active()
{
    static bool handlingAnInput = false;
    return handlingAnInput;
}

// Folders outside the scratch folder that a target chose to have refused rather than stop the run.
inline std::vector<std::string>& refusedFolders()
{
    static std::vector<std::string> folders;
    return folders;
}

inline bool& refusesOutsideFolders()
{
    static bool refuses = false;
    return refuses;
}

// Resolved by its text only, as no link is ever made below the scratch folder.
inline bool isInside (const char* path)
{
    const auto& root = allowedRoot();

    if (root.empty() || !active())
        return true;

    auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path));
    auto full = file.getFullPathName().toStdString();
    return full == root || full.rfind (root + "/", 0) == 0;
}

inline void check (const char* call, const char* path)
{
    if (!isInside (path))
    {
        std::fprintf (stderr, "%s outside the scratch folder: %s\n", call, path);
        std::abort();
    }
}
} // namespace confinement

inline void confineTo (const juce::File& root)
{
    confinement::allowedRoot() = root.getFullPathName().toStdString();
}

// For targets whose input names the folders to make: a folder outside the scratch folder is then
// refused, as on a read-only file system, and noted, instead of stopping the run.
inline void refuseFoldersOutside()
{
    confinement::refusesOutsideFolders() = true;
}

// Held while one input is handled.
struct Confined
{
    Confined() { confinement::active() = true; }
    ~Confined() { confinement::active() = false; }
};

extern "C" int mkdir (const char* path, mode_t mode)
{
    if (confinement::refusesOutsideFolders() && !confinement::isInside (path))
    {
        confinement::refusedFolders().push_back (path);
        errno = EACCES;
        return -1;
    }

    confinement::check ("mkdir", path);
    return (int)syscall (SYS_mkdirat, AT_FDCWD, path, mode);
}

extern "C" int rmdir (const char* path)
{
    confinement::check ("rmdir", path);
    return (int)syscall (SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR);
}

extern "C" int unlink (const char* path)
{
    confinement::check ("unlink", path);
    return (int)syscall (SYS_unlinkat, AT_FDCWD, path, 0);
}

extern "C" int remove (const char* path)
{
    confinement::check ("remove", path);

    if (syscall (SYS_unlinkat, AT_FDCWD, path, 0) == 0)
        return 0;

    return errno == EISDIR ? (int)syscall (SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR) : -1;
}

extern "C" int rename (const char* from, const char* to)
{
    confinement::check ("rename", from);
    confinement::check ("rename", to);
    return (int)syscall (SYS_renameat, AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if (fromFolder != AT_FDCWD || toFolder != AT_FDCWD)
    {
        std::fprintf (stderr, "renameat2 relative to an open folder: %s\n", from);
        std::abort();
    }

    confinement::check ("renameat2", from);
    confinement::check ("renameat2", to);
    return (int)syscall (SYS_renameat2, fromFolder, from, toFolder, to, flags);
}

extern "C" int chmod (const char* path, mode_t mode)
{
    confinement::check ("chmod", path);
    return (int)syscall (SYS_fchmodat, AT_FDCWD, path, mode);
}

extern "C" int symlink (const char* target, const char* path)
{
    confinement::check ("symlink", path);
    return (int)syscall (SYS_symlinkat, target, AT_FDCWD, path);
}

extern "C" int open (const char* path, int flags, ...)
{
    mode_t mode = 0;

    if ((flags & (O_CREAT | O_TMPFILE)) != 0)
    {
        va_list args;
        va_start (args, flags);
        mode = (mode_t)va_arg (args, int);
        va_end (args);
    }

    if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0)
        confinement::check ("open", path);

    return (int)syscall (SYS_openat, AT_FDCWD, path, flags, mode);
}
