#include "installer/Settings.h"
#include "installer/FolderCreation.h"
#include "installer/RegularFileSource.h"
#include "installer/Utf8Text.h"
#include "installer/XmlParseWalker.h"

namespace
{
const char* const settingsFileName = "PluginManagerSettings.txt";
const char* const rootTag = "Plugin_Manager_Settings";
const char* const noteAttribute = "Important_Note:";

// Index order VST3, CLAP, LV2, as the install folders.
const char* const pathAttributes[] = {"VST3_Path", "CLAP_Path", "LV2_Path"};

const char* const note =
    "These are the paths that all Korvane installers will use for their respective formats. Edit them to "
    "personal taste, but keep in mind that some formats have specific homes. Use this feature at your own "
    "risk; follow the naming and separator conventions exactly as you see them, or you could end up with "
    "unintended consequences. If you delete this file, the next time you run the Plugin Manager for any KV "
    "product, a new one with the default locations will be written.";

// A path that is neither absolute nor starts with "~" is taken from the working directory, as the
// framework's constructor would, without its complaint about relative paths in debug builds.
juce::File folderFromValue (const juce::String& value)
{
    if (juce::File::isAbsolutePath (value))
        return juce::File (value);

    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

// The text that juce::XmlDocument parses from a file of these bytes: UTF-16 (after its mark)
// re-encoded as UTF-8, else the bytes themselves after any UTF-8 mark, in both cases up to the
// zero byte that the framework puts after them; followed here by the zero bytes the walker needs.
juce::MemoryBlock textAsParsed (const juce::MemoryBlock& bytes, size_t& length)
{
    auto* data = static_cast<const juce::uint8*> (bytes.getData());
    juce::MemoryOutputStream text;

    if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data) ||
        juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data))
    {
        // As String::createStringFromData does with the bytes and the framework's zero byte.
        auto units = (bytes.getSize() + 1) / 2 - 1;
        auto bigEndian = juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data);

        for (size_t i = 0; i < units; ++i)
        {
            auto first = i * 2 + 2 < bytes.getSize() ? data[i * 2 + 2] : 0;
            auto second = i * 2 + 3 < bytes.getSize() ? data[i * 2 + 3] : 0;
            text.appendUTF8Char (bigEndian ? (first << 8 | second) : (second << 8 | first));
        }
    }
    else
    {
        auto skip = juce::CharPointer_UTF8::isByteOrderMark (data) ? 3 : 0;
        text.write (data + skip, bytes.getSize() - skip);
    }

    length = text.getDataSize();
    text.writeRepeatedByte (0, 16);
    return text.getMemoryBlock();
}

// The settings file is parsed by the framework's own parser, fed the bytes read once from a regular
// file, unless a walk through it shows that the parser would hang, run out of stack or read past
// the text on it.
std::unique_ptr<juce::XmlElement> parseSettings (const juce::File& settingsFile)
{
    auto source = std::make_unique<RegularFileSource> (settingsFile);

    if (!source->isDocumentReadable())
        return {};

    // The framework reads nothing of a document of two bytes or fewer.
    if (source->getDocument().getSize() > 2)
    {
        size_t length = 0;
        auto text = textAsParsed (source->getDocument(), length);
        auto* start = static_cast<const char*> (text.getData());

        if (!XmlParseWalker (*source).isSafeToParse (start, start + length) || source->refusedANamedFile())
            return {};
    }

    juce::XmlDocument document{juce::String()};
    document.setInputSource (source.release());
    return document.getDocumentElement();
}

// The parser copies the bytes of a value as they stand, so a path saved in Latin-1 reaches the path
// functions as text that is not UTF-8, which they step through past its end; such a file is
// treated as one that does not parse.
bool holdsUsablePaths (const juce::XmlElement& root)
{
    for (auto* name : pathAttributes)
        if (!isWellFormedUtf8 (root.getStringAttribute (name)))
            return false;

    return true;
}

void readSettings (const juce::XmlElement& root, std::array<juce::File, 3>& installFolders)
{
    for (size_t i = 0; i < installFolders.size(); ++i)
    {
        auto value = root.getStringAttribute (pathAttributes[i]);

        // An empty path would put bundles at the file-system root; the default folder serves instead.
        if (value.isNotEmpty())
            installFolders[i] = folderFromValue (value);

        if (!installFolders[i].exists())
            createFolder (installFolders[i]);
    }
}

void writeSettings (const juce::File& settingsFolder, const juce::File& settingsFile,
                    const std::array<juce::File, 3>& installFolders)
{
    juce::XmlElement root (rootTag);
    root.setAttribute (noteAttribute, note);
    root.setAttribute (pathAttributes[1], installFolders[1].getFullPathName());
    root.setAttribute (pathAttributes[0], installFolders[0].getFullPathName());
    root.setAttribute (pathAttributes[2], installFolders[2].getFullPathName());

    if (!settingsFolder.exists())
        createFolder (settingsFolder);

    root.writeTo (settingsFile, juce::XmlElement::TextFormat());
}
} // namespace

void readOrWriteSettings (const juce::File& settingsFolder, std::array<juce::File, 3>& installFolders)
{
    auto settingsFile = settingsFolder.getChildFile (settingsFileName);

    if (!settingsFile.existsAsFile())
    {
        writeSettings (settingsFolder, settingsFile, installFolders);
        return;
    }

    if (auto root = parseSettings (settingsFile); root != nullptr && holdsUsablePaths (*root))
        readSettings (*root, installFolders);
}
