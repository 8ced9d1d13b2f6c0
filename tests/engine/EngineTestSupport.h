#pragma once

#include <cstdlib>
#include <juce_core/juce_core.h>

#include "tests/support/ScopedHome.h"
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages for the framework's types.
namespace juce
{
inline void PrintTo (const File& file, std::ostream* os)
{
    *os << file.getFullPathName();
}

inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "[" << strings.joinIntoString (", ") << "]";
}

inline void PrintTo (const StringPairArray& pairs, std::ostream* os)
{
    *os << pairs.getDescription();
}

inline void PrintTo (const Array<int>& values, std::ostream* os)
{
    *os << "[";
    for (auto value : values)
        *os << value << " ";
    *os << "]";
}

inline void PrintTo (const MemoryBlock& block, std::ostream* os)
{
    // Not block.toString(): it may read the byte after a block that holds only a UTF-8 mark.
    *os << block.getSize() << " bytes: "
        << (block.isEmpty() ? std::string()
                            : std::string (static_cast<const char*> (block.getData()), block.getSize()));
}
} // namespace juce

// Everything below a folder, as sorted relative paths; links are listed, never entered.
inline juce::StringArray listTree (const juce::File& root)
{
    juce::StringArray paths;

    for (const auto& entry : juce::RangedDirectoryIterator (
             root, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
        paths.add (entry.getFile().getRelativePathFrom (root));

    paths.sort (false);
    return paths;
}

// Also writes an empty file, which replaceWithData would delete instead.
inline void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream (file).write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline juce::MemoryBlock readBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// One member of a test archive: a name ending in "/" is a folder.
struct Member
{
    juce::String name;
    juce::String content;
};

// Builds a zip archive in memory; names are stored as given, so they may be anything.
inline juce::MemoryBlock makeArchive (const std::vector<Member>& members)
{
    juce::ZipFile::Builder builder;

    for (const auto& member : members)
    {
        auto isFolder = member.name.endsWithChar ('/');
        builder.addEntry (new juce::MemoryInputStream (member.content.toRawUTF8(),
                                                       member.content.getNumBytesAsUTF8(), true),
                          isFolder ? 0 : 6, member.name, juce::Time::getCurrentTime());
    }

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}
