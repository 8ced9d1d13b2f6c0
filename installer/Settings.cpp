#include "installer/Settings.h"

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

    if (auto root = juce::XmlDocument::parse (settingsFile))
        readSettings (*root, installFolders);
}
