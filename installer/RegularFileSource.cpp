#include "installer/RegularFileSource.h"

#include "installer/RegularFile.h"

RegularFileSource::RegularFileSource (const juce::File& documentFile) : file (documentFile)
{
    documentReadable = readRegularFile (file, document);
}

juce::InputStream* RegularFileSource::createInputStream()
{
    if (!documentReadable)
        return nullptr;

    return new juce::MemoryInputStream (document, false);
}

// As the framework's file source: the named file is the document's sibling. A file that is not
// there gives no stream, as there; a folder reads as empty, as there.
juce::InputStream* RegularFileSource::createInputStreamFor (const juce::String& relatedItemPath)
{
    auto found = namedFiles.find (relatedItemPath);

    if (found == namedFiles.end())
    {
        auto named = file.getSiblingFile (relatedItemPath);
        std::unique_ptr<juce::MemoryBlock> bytes;

        if (named.isDirectory())
        {
            bytes = std::make_unique<juce::MemoryBlock>();
        }
        else if (named.exists())
        {
            bytes = std::make_unique<juce::MemoryBlock>();

            if (!readRegularFile (named, *bytes))
            {
                refused = true;
                bytes.reset();
            }
        }

        found = namedFiles.emplace (relatedItemPath, std::move (bytes)).first;
    }

    if (found->second == nullptr)
        return nullptr;

    return new juce::MemoryInputStream (*found->second, false);
}

juce::int64 RegularFileSource::hashCode() const
{
    return file.hashCode64();
}
