#pragma once

#include <juce_core/juce_core.h>

// juce::XmlDocument hangs, overflows the stack or reads past its text on some documents: it loops
// for ever on a processing instruction followed by text inside an element, recurses once per nested
// element, expands entities that refer to entities without end, takes quadratic time on some
// unfinished references and tags, and steps past the end of text whose lead bytes lack the
// continuation bytes they announce. This walker follows a text exactly as that parser does, step
// for step with the same character pointer and document-type handling, but builds nothing, so that
// such a document can be refused before it is parsed, and every other document parsed as it is.
class XmlParseWalker
{
public:
    // Far deeper than any settings file; deep enough for the stack of the message thread.
    static constexpr int deepestNesting = 1000;

    // Steps of the parser, a few dozen passes over the largest document read: a document needing
    // more is one that the parser would take minutes or hours over.
    static constexpr juce::int64 mostSteps = 32 * 1024 * 1024;

    // Files that the document type names are read through source, as the parser would read them.
    explicit XmlParseWalker (juce::InputSource& source);

    // text runs up to the zero byte at end, which must be followed by at least eight more.
    bool isSafeToParse (const char* text, const char* end);

private:
    struct Refused
    {
    };

    juce::InputSource& source;
    juce::CharPointer_UTF8 input{nullptr};
    const char* begin = nullptr;
    const char* end = nullptr;
    bool outOfData = false;
    bool needToLoadDTD = true;
    juce::String dtdText;
    juce::StringArray tokenisedDTD;
    int nesting = 0;
    int expansions = 0;
    juce::int64 steps = 0;

    void spend (juce::int64 count);
    void checkInside();
    void advance (int count = 1);
    void retreat();
    juce::juce_wchar charAt (int index);
    juce::juce_wchar readNextChar();
    int indexOf (const char* text);
    int indexOfChar (juce::juce_wchar character);
    juce::CharPointer_UTF8 findEndOfToken (juce::CharPointer_UTF8 start);

    bool parseHeader();
    bool parseDTD();
    void skipNextWhiteSpace();
    void readQuotedString();
    bool readNextElement (bool alsoParseSubElements);
    void readChildElements();
    bool readCharacterBlock();
    void readElementsOfEntity (const juce::String& entity);
    void readEntity (juce::String& result);
    juce::String expandEntity (const juce::String& entity);
    juce::String expandExternalEntity (const juce::String& entity);
    void loadDTD();
    juce::String getParameterEntity (const juce::String& entity);
    juce::String getFileContents (const juce::String& filename);
};
