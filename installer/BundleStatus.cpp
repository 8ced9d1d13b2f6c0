#include "installer/BundleStatus.h"

#include "installer/SharedConstants.h"
#include "installer/Utf8Text.h"

juce::File getBundleFile (const juce::File& installFolder, const juce::String& productName, int formatIndex)
{
    return installFolder.getChildFile (productName + format_extensions[formatIndex]);
}

bool isBundleInstalled (const juce::File& bundle)
{
    return bundle.exists();
}

juce::String getInstalledVersion (const juce::File& bundle, int formatIndex)
{
    // Only VST3 bundles carry module information.
    if (formatIndex != 0 || !isBundleInstalled (bundle))
        return {};

    auto moduleInfo = bundle.getChildFile ("Contents/Resources/moduleinfo.json");

    if (!moduleInfo.existsAsFile())
        return {};

    auto fileText = moduleInfo.loadFileAsString();

    if (!isWellFormedUtf8 (fileText))
        return {};

    // The parser stops at the first zero byte, but can step over it: it gets the text before it.
    auto text = juce::String::fromUTF8 (fileText.toRawUTF8());

    // The parser recurses once per nested array or object, so deep nesting would overflow the stack
    // and crash the installer at every paint. Module information holds a few dozen at most; a file
    // with more than a thousand is not parsed.
    const int mostNestings = 1000;
    int nestings = 0;

    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
        if ((*c == '[' || *c == '{') && ++nestings > mostNestings)
            return {};

    auto parsed = juce::JSON::parse (text);

    if (auto* object = parsed.getDynamicObject())
        return object->getProperty ("Version").toString();

    return {};
}

bool needsUpdate (const juce::String& installedVersion, const juce::String& productVersion)
{
    return installedVersion.isNotEmpty() && installedVersion.compareNatural (productVersion, false) < 0;
}
