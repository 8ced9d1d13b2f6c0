#pragma once

#include <string>
#include <vector>

// ASCII text as a UTF-16 little-endian file holds it, byte-order mark first.
inline std::string utf16LittleEndian (const std::string& ascii)
{
    std::string bytes ("\xff\xfe");

    for (auto c : ascii)
        bytes += std::string ({c, '\0'});

    return bytes;
}

// Files of a few bytes that begin as text in some encoding would and end at once: byte-order marks
// alone and followed by one byte, lead bytes without the bytes they announce, nothing at all.
struct OddFile
{
    std::string what, bytes;
};

inline std::vector<OddFile> shortOddEncodings()
{
    using namespace std::string_literals;

    const OddFile marks[] = {
        {"UTF-8 mark", "\xef\xbb\xbf"s},         {"UTF-16 LE mark", "\xff\xfe"s},
        {"UTF-16 BE mark", "\xfe\xff"s},         {"UTF-32 LE mark", "\xff\xfe\x00\x00"s},
        {"UTF-32 BE mark", "\x00\x00\xfe\xff"s},
    };

    std::vector<OddFile> files = {
        {"nothing", ""},
        {"a two-byte lead byte", "\xc3"},
        {"a three-byte lead byte", "\xe2"},
        {"a four-byte lead byte", "\xf0"},
        {"a three-byte lead byte and one more", "\xe2\x82"},
        {"a four-byte lead byte and two more", "\xf0\x9f\x8e"},
        {"a byte never in UTF-8", "\xff"},
        {"half a UTF-8 mark", "\xef\xbb"},
    };

    for (const auto& [name, mark] : marks)
    {
        files.push_back ({"a " + name, mark});

        for (auto next : {"{"s, "\xc3"s, "\0"s})
            files.push_back (
                {"a " + name + " and one byte " + std::to_string ((unsigned char)next[0]), mark + next});
    }

    return files;
}
