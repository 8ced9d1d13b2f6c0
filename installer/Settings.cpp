#include "installer/Settings.h"
#include "installer/Utf8Text.h"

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

// The framework's XML parser hangs or crashes on some texts, which would stop the installer at
// every start. Besides text that is not UTF-8, it loops forever on a processing instruction followed
// by text inside an element, recurses without end on an entity of a document type that names
// itself, and recurses once per nested element. A settings file is one element, so a file with a
// processing instruction past the declaration, a document type or over a thousand tags is not parsed.
std::unique_ptr<juce::XmlElement> parseSettings (const juce::String& fileText)
{
    if (!isWellFormedUtf8 (fileText))
        return {};

    // The parser stops at the first zero byte, yet steps one character past a character reference
    // cut off there, over that byte and on: it gets the text before it, and a line end that no
    // document needs and that keeps such a step inside the text.
    auto text = juce::String::fromUTF8 (fileText.toRawUTF8()) + "\n";

    auto body = text.trimStart();

    if (body.startsWith ("<?xml"))
        body = body.fromFirstOccurrenceOf ("?>", false, false);

    if (body.contains ("<?") || text.contains ("<!DOCTYPE"))
        return {};

    // Each level of nesting takes a tag, so bounding the tags bounds the depth.
    const int mostTags = 1000;
    int tags = 0;

    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
        if (*c == '<' && ++tags > mostTags)
            return {};

    return juce::XmlDocument::parse (text);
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
            installFolders[i].createDirectory();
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
        settingsFolder.createDirectory();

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

    if (auto root = parseSettings (settingsFile.loadFileAsString()))
        readSettings (*root, installFolders);
}
