#pragma once

#include <string>

// ASCII text as a UTF-16 little-endian file holds it, byte-order mark first.
inline std::string utf16LittleEndian (const std::string& ascii)
{
    std::string bytes ("\xff\xfe");

    for (auto c : ascii)
        bytes += std::string ({c, '\0'});

    return bytes;
}
