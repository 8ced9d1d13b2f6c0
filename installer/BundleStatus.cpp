#include "installer/BundleStatus.h"

#include "installer/RegularFile.h"
#include "installer/SharedConstants.h"
#include "installer/Utf8Text.h"

namespace
{
// Far deeper than module information gets (a handful of levels); shallow enough for the stack.
const int deepestNesting = 1000;

// The parser recurses once per nested array or object, so deep nesting would overflow the stack
// and crash the installer at every paint. Brackets inside strings (in either quote, which the
// parser takes for values) nest nothing, nor does the one character the parser takes as the first
// digit after a minus sign, whatever it is; nothing after the top-level value is read.
int nestingDepth (const juce::String& text)
{
    int depth = 0, deepest = 0;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && p.getAndAdvance() == 0)
                break;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '-')
        {
            p = p.findEndOfWhitespace();

            if (p.getAndAdvance() == 0)
                break;
        }
        else if (c == '[' || c == '{')
        {
            deepest = juce::jmax (deepest, ++depth);
        }
        else if ((c == ']' || c == '}') && --depth <= 0)
        {
            break;
        }
    }

    return deepest;
}
} // namespace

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

    // As juce::File::loadFileAsString reads it, but only from a regular file of a bounded size: a
    // pipe in its place would stop every paint, a link to a device would fill the memory.
    juce::MemoryBlock bytes;

    if (!readRegularFile (moduleInfo, bytes))
        return {};

    auto fileText = textOfFileBytes (bytes);

    if (!isWellFormedUtf8 (fileText))
        return {};

    // The parser stops at the first zero byte, but can step over it: it gets the text before it.
    auto text = juce::String::fromUTF8 (fileText.toRawUTF8());

    if (nestingDepth (text) > deepestNesting)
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
