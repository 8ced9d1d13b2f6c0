#pragma once

#include <juce_core/juce_core.h>

#include <map>

// The framework's XML parser reads its document, and any file its document type names, through an
// input source. This one reads the document and those files beside it only as regular files of a
// bounded size (see readRegularFile), each once, so that a check of the text and the parse after it
// see the same bytes. A named file that exists but cannot be read that way (a pipe, a device, a
// huge file) is remembered: the parser would wait for it or read it until memory runs out.
class RegularFileSource : public juce::InputSource
{
public:
    explicit RegularFileSource (const juce::File& document);

    bool isDocumentReadable() const { return documentReadable; }
    const juce::MemoryBlock& getDocument() const { return document; }
    bool refusedANamedFile() const { return refused; }

    juce::InputStream* createInputStream() override;
    juce::InputStream* createInputStreamFor (const juce::String& relatedItemPath) override;
    juce::int64 hashCode() const override;

private:
    juce::File file;
    juce::MemoryBlock document;
    bool documentReadable = false;
    bool refused = false;
    std::map<juce::String, std::unique_ptr<juce::MemoryBlock>> namedFiles;
};
