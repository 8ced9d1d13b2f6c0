#include "installer/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// One byte more than allowed is asked for, so that a file that grew since it was looked at is seen.
bool readAtMost (int descriptor, juce::MemoryBlock& contents)
{
    contents.setSize (largestRegularFileRead + 1);
    size_t total = 0;

    while (total < contents.getSize())
    {
        auto got =
            ::read (descriptor, static_cast<char*> (contents.getData()) + total, contents.getSize() - total);

        if (got == 0)
            break;

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return false;

        total += (size_t)got;
    }

    contents.setSize (total);
    return total <= largestRegularFileRead;
}
} // namespace

bool readRegularFile (const juce::File& file, juce::MemoryBlock& contents)
{
    contents.reset();

    // Opening a named pipe without O_NONBLOCK waits until some process opens it for writing.
    auto descriptor =
        ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
        return false;

    struct stat status = {};
    auto isReadable = ::fstat (descriptor, &status) == 0 && S_ISREG (status.st_mode) &&
                      (juce::uint64)status.st_size <= largestRegularFileRead &&
                      readAtMost (descriptor, contents);
    ::close (descriptor);

    if (!isReadable)
        contents.reset();

    return isReadable;
}
