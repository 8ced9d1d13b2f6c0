// Arbitrary bytes as an installed VST3 bundle's moduleinfo.json: no crash, and the version is
// either the top-level "Version" text or empty. A small strict reader of its own decides what the
// version must be wherever it can; where the input strays outside plain JSON it only checks that
// a version it reports could have been named by the text.

#include "installer/BundleStatus.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

namespace
{
juce::File bundle, moduleInfo;

// Module information holds a handful of levels; up to many times that, the version must be read.
const int shallowEnough = 64;

// What the strict reader learns of a document.
struct Reading
{
    bool isObject = false;
    std::optional<std::string> version; // the last top-level "Version" member, when it is text
    bool versionIsOtherKind = false;
    int deepest = 0; // levels of nested objects and arrays
};

// Plain JSON with trailing commas, ASCII blanks only, no escapes that need judgement.
// Throws on anything else, which means "no verdict".
class StrictReader
{
public:
    explicit StrictReader (const std::string& text) : text (text) {}

    Reading read()
    {
        Reading reading;
        skipBlanks();

        if (pos == text.size())
            return reading;

        auto c = (unsigned char)text[pos];

        if (c == '{')
        {
            ++pos;
            reading.isObject = true;
            readObject (&reading);
            reading.deepest = deepest;
        }
        else if (c < 0x21 || c > 0x7e)
        {
            // Might be a blank to the framework's reader; no verdict.
            throw 0;
        }

        // Anything after the top-level object is not looked at.
        return reading;
    }

private:
    const std::string& text;
    size_t pos = 0;
    int depth = 0, deepest = 0;

    // Held while an object or array is read.
    struct Level
    {
        explicit Level (StrictReader& r) : reader (r)
        {
            reader.deepest = std::max (reader.deepest, ++reader.depth);
        }
        ~Level() { --reader.depth; }
        StrictReader& reader;
    };

    char peek() const { return pos < text.size() ? text[pos] : 0; }

    void skipBlanks()
    {
        while (pos < text.size() &&
               (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }

    void expect (char c)
    {
        if (peek() != c)
            throw 0;
        ++pos;
    }

    void readObject (Reading* topLevel)
    {
        Level level (*this);

        for (;;)
        {
            skipBlanks();

            if (peek() == '}')
            {
                ++pos;
                return;
            }

            expect ('"');
            auto key = readString();

            if (key.empty())
                throw 0;

            skipBlanks();
            expect (':');
            skipBlanks();

            auto isString = peek() == '"';
            auto value = readValue();

            if (topLevel != nullptr && key == "Version")
            {
                topLevel->version = isString ? std::optional<std::string> (value) : std::nullopt;
                topLevel->versionIsOtherKind = !isString;
            }

            skipBlanks();

            if (peek() == ',')
                ++pos;
            else if (peek() != '}')
                throw 0;
        }
    }

    void readArray()
    {
        Level level (*this);

        for (;;)
        {
            skipBlanks();

            if (peek() == ']')
            {
                ++pos;
                return;
            }

            readValue();
            skipBlanks();

            if (peek() == ',')
                ++pos;
            else if (peek() != ']')
                throw 0;
        }
    }

    // The text of a string value; empty for the other kinds.
    std::string readValue()
    {
        auto c = peek();

        if (c == '"')
        {
            ++pos;
            return readString();
        }

        if (c == '{')
        {
            ++pos;
            readObject (nullptr);
        }
        else if (c == '[')
        {
            ++pos;
            readArray();
        }
        else if (c == '-' || (c >= '0' && c <= '9'))
        {
            readNumber();
        }
        else if (!readWord ("true") && !readWord ("false") && !readWord ("null"))
        {
            throw 0;
        }

        return {};
    }

    bool readWord (const char* word)
    {
        auto length = std::strlen (word);

        if (text.compare (pos, length, word) != 0)
            return false;

        pos += length;
        return true;
    }

    void readDigits()
    {
        auto start = pos;

        while (peek() >= '0' && peek() <= '9')
            ++pos;

        if (pos == start)
            throw 0;
    }

    void readNumber()
    {
        if (peek() == '-')
            ++pos;

        if (peek() == '0')
            ++pos;
        else
            readDigits();

        if (peek() == '.')
        {
            ++pos;
            readDigits();
        }

        if (peek() == 'e' || peek() == 'E')
        {
            ++pos;

            if (peek() == '+' || peek() == '-')
                ++pos;

            readDigits();
        }

        auto next = peek();

        if (next != ',' && next != '}' && next != ']' && next != ' ' && next != '\t' && next != '\n' &&
            next != '\r')
            throw 0;
    }

    std::string readString()
    {
        std::string result;

        for (;;)
        {
            if (pos >= text.size())
                throw 0;

            auto c = text[pos++];

            if (c == '"')
                return result;

            if (c != '\\')
            {
                result += c;
                continue;
            }

            switch (pos < text.size() ? text[pos++] : 0)
            {
            case '"':
                result += '"';
                break;
            case '\\':
                result += '\\';
                break;
            case '/':
                result += '/';
                break;
            case 'b':
                result += '\b';
                break;
            case 'f':
                result += '\f';
                break;
            case 'n':
                result += '\n';
                break;
            case 'r':
                result += '\r';
                break;
            case 't':
                result += '\t';
                break;
            case 'u':
                result += readCodeUnit();
                break;
            default:
                throw 0;
            }
        }
    }

    // One \u escape outside the surrogate range and not zero, as UTF-8.
    std::string readCodeUnit()
    {
        if (pos + 4 > text.size())
            throw 0;

        unsigned value = 0;

        for (int i = 0; i < 4; ++i)
        {
            auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar)text[pos++]);

            if (digit < 0)
                throw 0;

            value = value * 16 + (unsigned)digit;
        }

        if (value == 0 || (value >= 0xd800 && value <= 0xdfff))
            throw 0;

        juce::String character;
        character += (juce::juce_wchar)value;
        return character.toStdString();
    }
};

// Well-formed UTF-8 without zero bytes, overlong forms or surrogates, and with no byte-order mark,
// so that the text the framework reads is exactly these bytes.
// The member name spelled out, also with escapes the framework reads as the letter after the
// backslash, or \u escapes that could spell it.
bool couldNameAVersion (const std::string& text)
{
    std::string withoutBackslashes;
    std::copy_if (text.begin(), text.end(), std::back_inserter (withoutBackslashes),
                  [] (char c) { return c != '\\'; });
    return withoutBackslashes.find ("Version") != std::string::npos || text.find ("\\u") != std::string::npos;
}

// Every lead byte followed by as many continuation bytes as it announces, up to the first zero byte.
bool leadBytesHaveTheirContinuations (const juce::String& text)
{
    auto* bytes = reinterpret_cast<const uint8_t*> (text.toRawUTF8());

    for (size_t i = 0; bytes[i] != 0;)
    {
        auto lead = bytes[i++];
        int continuations = lead < 0x80   ? 0
                            : lead < 0xc0 ? -1
                            : lead < 0xe0 ? 1
                            : lead < 0xf0 ? 2
                            : lead < 0xf8 ? 3
                                          : -1;

        if (continuations < 0)
            return false;

        while (continuations-- > 0)
            if ((bytes[i++] & 0xc0) != 0x80)
                return false;
    }

    return true;
}

bool isPlainUtf8 (const std::string& bytes)
{
    if (bytes.size() >= 2 && ((unsigned char)bytes[0] >= 0xfe || (unsigned char)bytes[0] == 0xef))
        return false;

    for (size_t i = 0; i < bytes.size();)
    {
        auto c = (unsigned char)bytes[i];
        size_t length = c < 0x80                 ? 1
                        : c >= 0xc2 && c <= 0xdf ? 2
                        : c >= 0xe0 && c <= 0xef ? 3
                        : c >= 0xf0 && c <= 0xf4 ? 4
                                                 : 0;

        if (c == 0 || length == 0 || i + length > bytes.size())
            return false;

        uint32_t codePoint = length == 1 ? c : c & (0x7f >> length);

        for (size_t k = 1; k < length; ++k)
        {
            auto next = (unsigned char)bytes[i + k];

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3f);
        }

        const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};

        if (codePoint < smallest[length] || codePoint > 0x10ffff ||
            (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += length;
    }

    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    auto root = makeScratchRoot ("kv-fuzz-moduleinfo");
    bundle = root.getChildFile ("Veltrin 2.vst3");
    moduleInfo = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    writeBytes (moduleInfo, data, size);
    std::string text (reinterpret_cast<const char*> (data), size);

    auto version = getInstalledVersion (bundle, 0).toStdString();

    require (getInstalledVersion (bundle, 1).isEmpty() && getInstalledVersion (bundle, 2).isEmpty(),
             "only VST3 bundles have a version");

    // The text as the file is read (UTF-16 when it starts with its mark, Windows-1252 where the
    // framework finds no UTF-8), up to the first zero byte.
    auto decoded = moduleInfo.loadFileAsString();
    auto readable = decoded.toStdString();

    if (!leadBytesHaveTheirContinuations (decoded))
    {
        require (version.empty(), "text the framework cannot step through gives no version");
        return 0;
    }

    if (!isPlainUtf8 (text))
    {
        require (version.empty() || couldNameAVersion (readable),
                 "a version is only found where the text names one");
        return 0;
    }

    try
    {
        auto reading = StrictReader (text).read();

        // Far deeper than module information gets, the reader may refuse to parse; otherwise it reads
        // what the strict reader reads.
        if (reading.deepest > shallowEnough)
        {
            require (version.empty() || (reading.version && version == *reading.version),
                     "a deeply nested document gives its top-level version or none");
            return 0;
        }

        if (!reading.isObject || (!reading.version && !reading.versionIsOtherKind))
            require (version.empty(), "a document without a top-level version gives no version");
        else if (reading.version)
            require (version == *reading.version, "the version is the top-level Version text");
    }
    catch (int)
    {
        require (version.empty() || couldNameAVersion (readable),
                 "a version is only found where the text names one");
    }

    return 0;
}
