/*
 * Helpers for tests that feed crafted input to the installer and then check that nothing else
 * moved. A case writes files, snapshots the home as a sorted map from path to content, runs the
 * step under test and compares a second snapshot with ==. Archives are built member by member in
 * memory, so names and Unix modes are exactly what the case needs. Each risky case can run in a
 * forked child, so a hang or crash becomes a failure text instead of ending the binary.
 */
#pragma once

#include <juce_core/juce_core.h>

#include "tests/support/ScopedHome.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace juce
{
// gtest finds this through argument-dependent lookup, so failed comparisons of files print their
// full path.
inline void PrintTo (const File& file, std::ostream* os)
{
    *os << file.getFullPathName();
}
} // namespace juce

// Everything below a folder: relative path to "dir", "link -> target" or "file " and its bytes.
// Links are listed, never entered.
using Tree = std::map<std::string, std::string>;

inline Tree snapshot (const juce::File& root)
{
    Tree tree;

    for (const auto& entry : juce::RangedDirectoryIterator (
             root, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
    {
        auto file = entry.getFile();
        auto path = file.getRelativePathFrom (root).toStdString();

        // Checked first so that a link to a folder is recorded as a link and never walked into or
        // read.
        if (file.isSymbolicLink())
        {
            tree[path] = "link -> " + file.getLinkedTarget().getFullPathName().toStdString();
        }
        else if (file.isDirectory())
        {
            tree[path] = "dir";
        }
        else
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            // Bytes are kept as they are, zeros included; an empty file reads as "file ".
            tree[path] = "file " + (bytes.isEmpty() ? std::string()
                                                    : std::string (static_cast<const char*> (bytes.getData()),
                                                                   bytes.getSize()));
        }
    }

    return tree;
}

inline void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so the old one is removed first to make the
    // write replace it.
    file.deleteFile();
    juce::FileOutputStream (file).write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream (file).write (bytes.data(), bytes.size());
}

// A zip archive written byte by byte, so that names, link members and modes can be anything.
// Members are stored uncompressed; the Unix mode goes where Info-ZIP puts it.
class ZipBytes
{
public:
    // Unix st_mode values, with the file type in the high bits and the permissions in the low:
    // regular 0100000, folder 040000, symbolic link 0120000.
    static constexpr juce::uint32 file = 0100644, folder = 040755, link = 0120777;

    // For a link member, content is the target the link points to. Returns the builder so that
    // adds can be chained.
    ZipBytes& add (const std::string& name, const std::string& content, juce::uint32 mode = file)
    {
        members.push_back ({name, content, mode});
        return *this;
    }

    // Writes each local header and its data, then the central directory pointing back at them,
    // then the end record giving the directory's size and start.
    juce::MemoryBlock bytes() const
    {
        juce::MemoryOutputStream out;
        std::vector<juce::uint32> offsets;

        for (const auto& m : members)
        {
            offsets.push_back ((juce::uint32)out.getPosition());
            out.writeInt (0x04034b50);
            writeCommonHeader (out, m);
            out.write (m.name.data(), m.name.size());
            out.write (m.content.data(), m.content.size());
        }

        auto directoryStart = (juce::uint32)out.getPosition();

        for (size_t i = 0; i < members.size(); ++i)
        {
            const auto& m = members[i];
            out.writeInt (0x02014b50);
            out.writeShort (0x031e); // made by Unix, so the mode below counts
            writeCommonHeader (out, m);
            out.writeShort (0); // comment
            out.writeShort (0); // disk
            out.writeShort (0); // internal attributes
            // The mode goes in the high 16 bits of the external attributes, where Unix unpackers
            // read it.
            out.writeInt ((int)(m.mode << 16));
            out.writeInt ((int)offsets[i]);
            out.write (m.name.data(), m.name.size());
        }

        auto directorySize = (juce::uint32)out.getPosition() - directoryStart;
        out.writeInt (0x06054b50);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort ((short)members.size());
        out.writeShort ((short)members.size());
        out.writeInt ((int)directorySize);
        out.writeInt ((int)directoryStart);
        out.writeShort (0);
        return out.getMemoryBlock();
    }

private:
    struct Member
    {
        std::string name, content;
        juce::uint32 mode;
    };

    std::vector<Member> members;

    static void writeCommonHeader (juce::OutputStream& out, const Member& m)
    {
        auto crc = crc32 (0, reinterpret_cast<const Bytef*> (m.content.data()), (uInt)m.content.size());
        out.writeShort (10);                       // version needed
        out.writeShort (0);                        // flags
        out.writeShort (0);                        // stored
        out.writeShort (0);                        // time
        out.writeShort ((1 << 5) | 1 | (44 << 9)); // 1 January 2024
        out.writeInt ((int)crc);
        // Stored data is not compressed, so both sizes equal the content's length.
        out.writeInt ((int)m.content.size());
        out.writeInt ((int)m.content.size());
        out.writeShort ((short)m.name.size());
        out.writeShort (0); // extra field
    }
};

// Runs work in a child process, so that a hang or a crash fails one test instead of ending the
// binary. Returns what work wrote to its pipe, or a line that says how the child ended otherwise.
inline std::string runIsolated (const std::function<std::string()>& work, int seconds = 20)
{
    int pipeEnds[2];

    if (::pipe (pipeEnds) != 0)
        return "no pipe";

    auto child = ::fork();

    // The child runs work, writes its text in one call and leaves with _exit, which skips the
    // parent's exit handlers; status 3 marks a short write.
    if (child == 0)
    {
        ::close (pipeEnds[0]);
        auto result = work();
        auto written = ::write (pipeEnds[1], result.data(), result.size());
        ::_exit (written == (ssize_t)result.size() ? 0 : 3);
    }

    ::close (pipeEnds[1]);
    int status = 0;
    // A deadline on the millisecond counter. The child is polled every 5 ms rather than waited on,
    // so a hang can be cut short.
    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)seconds * 1000;
    std::string result;

    for (;;)
    {
        if (::waitpid (child, &status, WNOHANG) == child)
            break;

        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            ::close (pipeEnds[0]);
            return "hung for " + std::to_string (seconds) + " seconds";
        }

        juce::Thread::sleep (5);
    }

    char buffer[4096];

    // Reads until end of file, which comes once the child has exited, because the parent closed
    // its own write end above.
    for (ssize_t got; (got = ::read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
        result.append (buffer, (size_t)got);

    ::close (pipeEnds[0]);

    if (WIFSIGNALED (status))
        return "crashed with signal " + std::to_string (WTERMSIG (status));

    // A nonzero exit, including status 3 from a short write, is reported instead of any partial
    // text.
    if (!WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return "ended with status " + std::to_string (WEXITSTATUS (status));

    return result;
}
