#include "installer/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Reads until the end, or one byte past the bound. The buffer starts one byte larger than the size
// the file had when it was looked at, not at the bound, since module information is read at every
// paint; it grows only for a file that grew meanwhile (or, like those of /proc, tells no size).
bool readAtMost (int descriptor, size_t expected, juce::MemoryBlock& contents)
{
    const auto mostWanted = largestRegularFileRead + 1;
    contents.setSize (juce::jmin (expected + 1, mostWanted));
    size_t total = 0;

    for (;;)
    {
        if (total == contents.getSize())
        {
            if (total == mostWanted)
                break;

            contents.setSize (juce::jmin (total * 2, mostWanted));
        }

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
                      readAtMost (descriptor, (size_t)status.st_size, contents);
    ::close (descriptor);

    if (!isReadable)
        contents.reset();

    return isReadable;
}
