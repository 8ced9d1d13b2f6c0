// Turns a list of resource files into the BinaryData table: BinaryData.h and one
// BinaryDataN.cpp per file, the first also holding the name tables and lookups.
//
//   binary_data_gen <output folder> <file>...
//
// Blobs are written as string literals, which compilers digest far faster than
// lists of numbers. An SVG is followed by one zero byte (the literal's own), any
// other file by two.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct Resource
{
    std::string fileName;
    std::string name;
    std::string bytes;
    bool isText = false;
};

std::string resourceNameFor (const std::string& fileName)
{
    std::string name;
    for (char c : fileName)
    {
        if (c == '.')
            name += '_';
        else if (std::isalnum (static_cast<unsigned char> (c)) || c == '_')
            name += c;
    }
    return name;
}

uint32_t hashOf (const std::string& name)
{
    uint32_t h = 0;
    for (char c : name)
        h = 31u * h + static_cast<uint32_t> (static_cast<int32_t> (static_cast<signed char> (c)));
    return h;
}

bool endsWith (const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare (s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Appends the bytes as adjacent string literals of bounded line length.
void writeLiteral (std::string& out, const std::string& bytes)
{
    constexpr size_t lineLimit = 4000;
    static const char* const octal = "01234567";
    out += '"';
    size_t lineLength = 0;
    for (unsigned char c : bytes)
    {
        if (lineLength >= lineLimit)
        {
            out += "\"\n\"";
            lineLength = 0;
        }
        if (c == '\n')
            out += "\\n", lineLength += 2;
        else if (c == '"' || c == '\\' || c == '?')
            out += '\\', out += static_cast<char> (c), lineLength += 2;
        else if (c >= 0x20 && c < 0x7f)
            out += static_cast<char> (c), ++lineLength;
        else
        {
            out += '\\';
            out += octal[(c >> 6) & 7];
            out += octal[(c >> 3) & 7];
            out += octal[c & 7];
            lineLength += 4;
        }
    }
    out += '"';
}

void writeFile (const fs::path& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    if (! out)
        throw std::runtime_error ("cannot write " + path.string());
}

std::string header (const std::vector<Resource>& resources)
{
    std::ostringstream h;
    h << "#pragma once\n\n// Generated from the files in resources/; do not edit.\n\nnamespace BinaryData\n{\n";
    for (const auto& r : resources)
        h << "extern const char* " << r.name << ";\nconst int " << r.name << "Size = " << r.bytes.size() << ";\n\n";
    h << "// Number of elements in the namedResourceList and originalFilenames arrays.\n"
      << "const int namedResourceListSize = " << resources.size() << ";\n\n"
      << "// Points to the start of a list of resource names.\nextern const char* namedResourceList[];\n\n"
      << "// Points to the start of a list of resource filenames.\nextern const char* originalFilenames[];\n\n"
      << "// If you provide the name of one of the binary resource variables above, this function will\n"
      << "// return the corresponding data and its size (or a null pointer if the name isn't found).\n"
      << "const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);\n\n"
      << "// If you provide the name of one of the binary resource variables above, this function will\n"
      << "// return the corresponding original, non-mangled filename (or a null pointer if the name isn't found).\n"
      << "const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);\n"
      << "} // namespace BinaryData\n";
    return h.str();
}

std::string blobSource (const Resource& r, size_t index)
{
    std::string s = "// Generated from " + r.fileName + "; do not edit.\n\n#include \"BinaryData.h\"\n\nnamespace BinaryData\n{\n";
    s += "static const unsigned char temp_binary_data_" + std::to_string (index) + "[] =\n";
    // The literal ends in one zero byte of its own; binaries get a second.
    writeLiteral (s, r.isText ? r.bytes : r.bytes + '\0');
    s += ";\n\nconst char* " + r.name + " = (const char*) temp_binary_data_" + std::to_string (index) + ";\n";
    return s;
}

std::string lookupSource (const std::vector<Resource>& resources)
{
    std::ostringstream s;
    s << "\n\nconst char* getNamedResource (const char* resourceNameUTF8, int& numBytes)\n{\n"
      << "    unsigned int hash = 0;\n\n"
      << "    if (resourceNameUTF8 != nullptr)\n"
      << "        while (*resourceNameUTF8 != 0)\n"
      << "            hash = 31 * hash + (unsigned int) (int) (signed char) *resourceNameUTF8++;\n\n"
      << "    switch (hash)\n    {\n";
    for (const auto& r : resources)
    {
        char hex[16];
        std::snprintf (hex, sizeof (hex), "0x%08x", hashOf (r.name));
        s << "        case " << hex << ":  numBytes = " << r.name << "Size; return " << r.name << ";\n";
    }
    s << "        default: break;\n    }\n\n    numBytes = 0;\n    return nullptr;\n}\n\n";
    s << "const char* namedResourceList[] =\n{\n";
    for (const auto& r : resources)
        s << "    \"" << r.name << "\",\n";
    s << "};\n\nconst char* originalFilenames[] =\n{\n";
    for (const auto& r : resources)
        s << "    \"" << r.fileName << "\",\n";
    s << "};\n\n"
      << "const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)\n{\n"
      << "    for (unsigned int i = 0; i < (sizeof (namedResourceList) / sizeof (namedResourceList[0])); ++i)\n"
      << "        if (strcmp (namedResourceList[i], resourceNameUTF8) == 0)\n"
      << "            return originalFilenames[i];\n\n"
      << "    return nullptr;\n}\n";
    return s.str();
}

std::vector<Resource> readResources (int argc, char** argv)
{
    std::vector<Resource> resources;
    std::set<uint32_t> hashes;
    for (int i = 2; i < argc; ++i)
    {
        fs::path path (argv[i]);
        std::ifstream in (path, std::ios::binary);
        if (! in)
            throw std::runtime_error ("cannot read " + path.string());
        std::ostringstream bytes;
        bytes << in.rdbuf();

        Resource r;
        r.fileName = path.filename().string();
        r.name = resourceNameFor (r.fileName);
        r.bytes = bytes.str();
        r.isText = endsWith (r.fileName, ".svg");
        const auto hash = hashOf (r.name);
        if (r.name.empty() || hash == 0 || ! hashes.insert (hash).second)
            throw std::runtime_error ("resource name " + r.name + " is empty or its hash is 0 or not unique");
        resources.push_back (std::move (r));
    }
    return resources;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: binary_data_gen <output folder> <file>...\n";
        return 2;
    }
    try
    {
        const fs::path outDir (argv[1]);
        fs::create_directories (outDir);
        const auto resources = readResources (argc, argv);
        writeFile (outDir / "BinaryData.h", header (resources));
        for (size_t i = 0; i < resources.size(); ++i)
        {
            auto text = blobSource (resources[i], i);
            if (i == 0)
                text = "#include <cstring>\n" + text + lookupSource (resources);
            text += "} // namespace BinaryData\n";
            writeFile (outDir / ("BinaryData" + std::to_string (i + 1) + ".cpp"), text);
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "binary_data_gen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
