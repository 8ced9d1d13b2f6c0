/*
 * Follows XML text with the same pointer moves as the framework's parser but builds nothing, and
 * throws Refused from any depth as soon as a move would leave the text, the step budget runs out,
 * or nesting or entity expansion grows too deep. isSafeToParse resets all state, then runs
 * parseHeader, parseDTD and readNextElement in the parser's order. Every move goes through
 * advance, retreat or readNextChar, which charge steps with spend and test bounds with
 * checkInside. An entity's markup is walked by pointing begin and end at its string for a while.
 * The document type is tokenised lazily, on the first entity that needs it.
 */
#include "installer/XmlParseWalker.h"

#include "installer/Utf8Text.h"

// Each function below follows the parser's function of the same name; the parser's own comments on
// its quirks are not repeated. Where the parser moves its pointer, the walker moves its own the
// same way and checks that it is still inside the text before anything is read there.

namespace
{
// Bit test over the first 160 code points, five words of 32 bits: bit c & 31 of word c >> 5, so c
// = 65 tests bit 1 of the third word. Larger code points fall to the library's letter-or-digit
// test and four punctuation marks.
bool isIdentifierChar (juce::juce_wchar c)
{
    static const juce::uint32 legalChars[] = {0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0};

    if ((int)c < (int)juce::numElementsInArray (legalChars) * 32)
        return (legalChars[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0;

    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}
} // namespace

XmlParseWalker::XmlParseWalker (juce::InputSource& inputSource) : source (inputSource) {}

bool XmlParseWalker::isSafeToParse (const char* text, const char* textEnd)
{
    // Every field is reset here, so one walker may check several texts in turn, and a refusal that
    // left fields half-changed does not carry over.
    begin = text;
    end = textEnd;
    input = juce::CharPointer_UTF8 (text);
    outOfData = false;
    needToLoadDTD = true;
    nesting = expansions = 0;
    steps = 0;

    // A refusal unwinds from any depth to here. A walk that merely runs out of data, or finds no
    // header end or no document type end, still returns true.
    try
    {
        if (!input.isEmpty() && parseHeader() && parseDTD())
            readNextElement (true);
    }
    catch (const Refused&)
    {
        return false;
    }

    return true;
}

// The count may be a byte span or a string length, so it is 64-bit. Once steps passes 33,554,432,
// the next spend throws.
void XmlParseWalker::spend (juce::int64 count)
{
    steps += count;

    if (steps > mostSteps)
        throw Refused();
}

// end itself is allowed, since the pointer may rest on the terminating zero there. Anything before
// begin or after end is refused.
void XmlParseWalker::checkInside()
{
    if (input.getAddress() > end || input.getAddress() < begin)
        throw Refused();
}

// The whole count is charged first, then each single step is checked. A ++ on the UTF-8 pointer
// may jump several bytes at an odd lead byte, and the check catches a jump past end before
// anything is read there.
void XmlParseWalker::advance (int count)
{
    spend (count);

    for (; count > 0; --count)
    {
        ++input;
        checkInside();
    }
}

void XmlParseWalker::retreat()
{
    // Stepping back skips continuation bytes to reach a lead byte, so it may land before begin;
    // the position is checked at once.
    --input;
    checkInside();
}

// Looks ahead and puts the pointer back, but the steps and the bounds check still apply, so a look
// past end refuses the text.
juce::juce_wchar XmlParseWalker::charAt (int index)
{
    auto saved = input;
    advance (index);
    auto c = *input;
    input = saved;
    return c;
}

juce::juce_wchar XmlParseWalker::readNextChar()
{
    spend (1);
    auto c = input.getAndAdvance();

    // At the zero byte the pointer is moved back onto it and outOfData is set, so later reads keep
    // seeing zero instead of going on past end.
    if (c == 0)
    {
        outOfData = true;
        --input;
    }

    checkInside();
    return c;
}

// The framework's search steps with getAndAdvance, which never passes the end of the text.
int XmlParseWalker::indexOf (const char* text)
{
    juce::CharPointer_ASCII wanted (text);
    auto length = (int)wanted.length();
    auto p = input;

    // index counts characters from input, as advance does, so the caller's advance over index plus
    // the mark's length lands just after the match. At -1 the zero byte was reached without one.
    for (int index = 0;; ++index)
    {
        spend (1);

        if (p.compareUpTo (wanted, length) == 0)
            return index;

        if (p.getAndAdvance() == 0)
            return -1;
    }
}

int XmlParseWalker::indexOfChar (juce::juce_wchar character)
{
    auto p = input;

    // p is a copy, so input stays put; the caller then moves over the index itself with advance,
    // where the bounds are checked.
    for (int index = 0; !p.isEmpty(); ++index)
    {
        spend (1);

        if (p.getAndAdvance() == character)
            return index;
    }

    return -1;
}

juce::CharPointer_UTF8 XmlParseWalker::findEndOfToken (juce::CharPointer_UTF8 start)
{
    // Walks with advance, so a name running up to end is bounded and charged. The result equals
    // start when start holds no identifier character, and input is left as it was.
    auto saved = input;
    input = start;

    while (isIdentifierChar (*input))
        advance();

    auto endOfToken = input;
    input = saved;
    return endOfToken;
}

bool XmlParseWalker::parseHeader()
{
    // An unclosed <?xml header gives false, and isSafeToParse then returns true without reading
    // any element.
    skipNextWhiteSpace();

    if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
    {
        juce::CharPointer_ASCII headerMark ("?>");

        while (input.compareUpTo (headerMark, 2) != 0 && !input.isEmpty())
            advance();

        if (input.isEmpty())
            return false;

        advance (2);
        skipNextWhiteSpace();
    }

    return true;
}

bool XmlParseWalker::parseDTD()
{
    if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
    {
        advance (9);
        auto dtdStart = input;

        // n is brackets opened minus brackets closed, starting at 1 for <!DOCTYPE itself. In
        // "<!DOCTYPE a [<!ENTITY x 'y'>]>" it rises to 2 at the inner '<' and reaches 0 at the
        // last '>'.
        for (int n = 1; n > 0;)
        {
            auto c = readNextChar();

            // Running out of text before the brackets balance makes parseDTD false, which ends the
            // walk without a refusal.
            if (outOfData)
                return false;

            if (c == '<')
                ++n;
            else if (c == '>')
                --n;
        }

        // dtdEnd lies just past the closing '>'; retreat steps back onto it so the copied text
        // stops before it, and input returns to dtdEnd afterwards.
        auto dtdEnd = input;
        retreat();

        // A '>' read from a lone continuation byte steps back over the bytes before it too, before
        // the document type's start, where the parser copies a text of negative length.
        if (input.getAddress() < dtdStart.getAddress())
            throw Refused();

        auto rawText = juce::String (dtdStart, input);

        // The parser keeps the document type's bytes as they stand, then trims and splits them with
        // string functions that step by lead bytes: on text that is not UTF-8 those steps leave the
        // text, before its start or past its end.
        if (!isWellFormedUtf8 (rawText))
            throw Refused();

        // Kept for loadDTD, which tokenises it only when an entity reference first needs it.
        dtdText = rawText.trim();
        input = dtdEnd;
    }

    return true;
}

void XmlParseWalker::skipNextWhiteSpace()
{
    for (;;)
    {
        // Stops at the end of the text at the latest, or a few bytes past it, where the zero bytes
        // that follow the text stop it.
        auto from = input.getAddress();
        input.incrementToEndOfWhitespace();
        // The whitespace skip moved the pointer by itself, so its byte span is charged and the
        // position checked afterwards.
        spend (input.getAddress() - from);
        checkInside();

        if (input.isEmpty())
        {
            outOfData = true;
            break;
        }

        // Comments and processing instructions are skipped as whitespace. An unclosed one sets
        // outOfData and stops the skip.
        if (*input == '<')
        {
            if (charAt (1) == '!' && charAt (2) == '-' && charAt (3) == '-')
            {
                advance (4);
                // Counted from just past "<!--": "<!--ab-->" gives 2, and the walker advances 5 to
                // the byte after the comment.
                auto closeComment = indexOf ("-->");

                if (closeComment < 0)
                {
                    outOfData = true;
                    break;
                }

                advance (closeComment + 3);
                continue;
            }

            if (charAt (1) == '?')
            {
                advance (2);
                auto closeBracket = indexOf ("?>");

                if (closeBracket < 0)
                {
                    outOfData = true;
                    break;
                }

                advance (closeBracket + 2);
                continue;
            }
        }

        break;
    }
}

void XmlParseWalker::readQuotedString()
{
    // The opening quote is read first, so a later match with it closes the string, whether the
    // quote is double or single.
    auto quote = readNextChar();

    while (!outOfData)
    {
        auto c = readNextChar();

        if (c == quote)
            break;

        // Steps back onto c, so that readEntity's first advance passes the '&', or the loop below
        // starts at c.
        retreat();

        if (c == '&')
        {
            juce::String ignored;
            readEntity (ignored);
            continue;
        }

        // Runs over plain characters until the closing quote, which is consumed and ends the
        // string; an '&', which goes back to the outer loop; or the zero byte, which ends the
        // data.
        for (;;)
        {
            auto character = *input;

            if (character == quote)
            {
                advance();
                return;
            }

            if (character == '&')
                break;

            if (character == 0)
            {
                outOfData = true;
                break;
            }

            advance();
        }
    }
}

// True where the parser makes an element.
bool XmlParseWalker::readNextElement (bool alsoParseSubElements)
{
    skipNextWhiteSpace();

    // False at the end of data or before anything but '<'; callers then stop reading siblings.
    if (outOfData || *input != '<')
        return false;

    advance();
    auto endOfToken = findEndOfToken (input);

    // A '<' with no name right after it gets a second try after whitespace, as in "< a>". Still no
    // name means no element.
    if (endOfToken == input)
    {
        skipNextWhiteSpace();
        endOfToken = findEndOfToken (input);

        if (endOfToken == input)
            return false;
    }

    // The tag name is passed over; attributes follow until "/>" or '>'.
    input = endOfToken;

    for (;;)
    {
        skipNextWhiteSpace();
        auto c = *input;

        if (c == '/' && charAt (1) == '>')
        {
            advance (2);
            break;
        }

        if (c == '>')
        {
            advance();

            if (alsoParseSubElements)
                readChildElements();

            break;
        }

        if (isIdentifierChar (c))
        {
            auto attNameEnd = findEndOfToken (input);

            if (attNameEnd != input)
            {
                input = attNameEnd;
                skipNextWhiteSpace();

                // An attribute name without '=' still makes an element: the walk returns at once,
                // leaving the rest of the tag unread.
                if (readNextChar() != '=')
                    return true;

                skipNextWhiteSpace();
                auto nextChar = *input;

                if (nextChar == '"' || nextChar == '\'')
                {
                    readQuotedString();
                    continue;
                }
            }
        }

        // Any other character in the tag ends it without reading further.
        break;
    }

    return true;
}

void XmlParseWalker::readChildElements()
{
    // nesting counts open elements along the recursion readNextElement, readChildElements,
    // readNextElement; past 1000 the text is refused before the stack grows deeper.
    if (++nesting > deepestNesting)
        throw Refused();

    for (;;)
    {
        // Saved so that text content can be read from before the whitespace skipped below.
        auto preWhitespaceInput = input;
        skipNextWhiteSpace();

        if (outOfData)
            break;

        if (*input == '<')
        {
            auto c1 = charAt (1);

            if (c1 == '/')
            {
                // Any closing tag ends this element's contents whatever its name, and the loop
                // ends even when no '>' follows.
                auto closeTag = indexOfChar ('>');

                if (closeTag >= 0)
                    advance (closeTag + 1);

                break;
            }

            // Matches "<![CDATA[" and passes all nine characters, then everything up to the first
            // "]]>" or the zero byte.
            if (c1 == '!' && charAt (2) == '[' &&
                juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) ==
                    0)
            {
                advance (9);

                for (;;)
                {
                    auto c0 = *input;

                    if (c0 == 0)
                    {
                        outOfData = true;
                        break;
                    }

                    if (c0 == ']' && charAt (1) == ']' && charAt (2) == '>')
                    {
                        advance (3);
                        break;
                    }

                    advance();
                }
            }
            else if (!readNextElement (true))
            {
                break;
            }
        }
        else
        {
            // Text content: back to before the whitespace, so the character block starts where the
            // text starts.
            input = preWhitespaceInput;

            if (readCharacterBlock())
                break;

            // Back where this round began: every further round is the same, without end.
            if (!outOfData && input == preWhitespaceInput)
                throw Refused();
        }
    }

    // Not reached when a refusal unwinds; isSafeToParse resets nesting for the next text.
    --nesting;
}

// True where the parser returns from the element whose contents it reads.
bool XmlParseWalker::readCharacterBlock()
{
    for (;;)
    {
        // Each round is charged a step, so that rounds passing only entities or comments are
        // counted too.
        spend (1);
        auto c = *input;

        if (c == '<')
        {
            if (charAt (1) == '!' && charAt (2) == '-' && charAt (3) == '-')
            {
                advance (4);
                auto closeComment = indexOf ("-->");

                if (closeComment < 0)
                {
                    outOfData = true;
                    return true;
                }

                advance (closeComment + 3);
                continue;
            }

            // Any other '<' ends the block with false; readChildElements goes round again and
            // reads it as markup.
            return false;
        }

        if (c == 0)
        {
            outOfData = true;
            return true;
        }

        if (c == '&')
        {
            juce::String entity;
            readEntity (entity);

            // A replacement that starts with '<' and holds more after it is walked as elements in
            // its own bounds.
            if (entity.startsWithChar ('<') && entity[1] != 0)
                readElementsOfEntity (entity);

            continue;
        }

        // Runs over plain text: '\r' counts as '\n' for the checks below, so it never ends the
        // run; '<', '&' or zero does.
        for (;; advance())
        {
            auto nextChar = *input;

            if (nextChar == '\r')
            {
                nextChar = '\n';

                if (charAt (1) == '\n')
                    continue;
            }

            if (nextChar == '<' || nextChar == '&')
                break;

            if (nextChar == 0)
            {
                outOfData = true;
                return true;
            }
        }
    }
}

void XmlParseWalker::readElementsOfEntity (const juce::String& entity)
{
    // The entity's string becomes the text for a while: begin and end span its bytes, end being
    // its terminating zero, and all four fields are put back afterwards. A refusal inside leaves
    // them swapped until isSafeToParse resets them.
    auto oldInput = input;
    auto oldBegin = begin;
    auto oldEnd = end;
    auto oldOutOfData = outOfData;

    input = entity.getCharPointer();
    begin = input.getAddress();
    end = begin + entity.getNumBytesAsUTF8();
    outOfData = false;

    while (readNextElement (true))
    {
    }

    input = oldInput;
    begin = oldBegin;
    end = oldEnd;
    outOfData = oldOutOfData;
}

void XmlParseWalker::readEntity (juce::String& result)
{
    // input stands on the '&' at the call; this step passes it.
    advance();

    const char* const named[] = {"amp;", "quot;", "apos;", "lt;", "gt;"};
    const char replacements[] = {'&', '"', '\'', '<', '>'};

    // The five named entities match regardless of case, as in "&AMP;".
    for (int i = 0; i < 5; ++i)
    {
        juce::CharPointer_ASCII name (named[i]);
        auto length = (int)name.length();

        if (input.compareIgnoreCaseUpTo (name, length) == 0)
        {
            advance (length);
            result += replacements[i];
            return;
        }
    }

    if (*input == '#')
    {
        // 64-bit, and at most 8 hex or 12 decimal digits are taken, so the code cannot overflow
        // before the cast. "&#x41;" gives 0x41, and the final advance passes the ';'.
        juce::int64 charCode = 0;
        advance();

        if (*input == 'x' || *input == 'X')
        {
            advance();
            int numChars = 0;

            while (input[0] != ';')
            {
                auto hexValue = juce::CharacterFunctions::getHexDigitValue (input[0]);

                if (hexValue < 0 || ++numChars > 8)
                    break;

                charCode = (charCode << 4) | hexValue;
                advance();
            }

            // Past the end of the text when the digits run up to it.
            advance();
        }
        else if (input[0] >= '0' && input[0] <= '9')
        {
            int numChars = 0;

            for (;;)
            {
                const auto firstChar = input[0];

                // A zero byte among decimal digits returns at once, without passing it.
                if (firstChar == 0)
                    return;

                if (firstChar == ';')
                    break;

                if (++numChars > 12)
                    break;

                charCode = charCode * 10 + ((int)firstChar - '0');
                advance();
            }

            advance();
        }
        else
        {
            result += '&';
            return;
        }

        result << (juce::juce_wchar)charCode;
        return;
    }

    // Any other name runs to the next ';'; without one, outOfData ends the reading and a bare '&'
    // is kept.
    auto entityNameStart = input;
    auto closingSemiColon = indexOfChar (';');

    if (closingSemiColon < 0)
    {
        outOfData = true;
        result += '&';
        return;
    }

    advance (closingSemiColon + 1);
    // The name between '&' and ';' is looked up in the document type, so "&foo;" looks up "foo".
    result += expandExternalEntity (juce::String (entityNameStart, (size_t)closingSemiColon));
}

// Resolves a name met inside another entity's value: the five named ones, numeric ones through the
// library's hex and integer parsing, else the document type.
juce::String XmlParseWalker::expandEntity (const juce::String& ent)
{
    if (ent.equalsIgnoreCase ("amp"))
        return juce::String::charToString ('&');
    if (ent.equalsIgnoreCase ("quot"))
        return juce::String::charToString ('"');
    if (ent.equalsIgnoreCase ("apos"))
        return juce::String::charToString ('\'');
    if (ent.equalsIgnoreCase ("lt"))
        return juce::String::charToString ('<');
    if (ent.equalsIgnoreCase ("gt"))
        return juce::String::charToString ('>');

    if (ent[0] == '#')
    {
        auto char1 = ent[1];

        if (char1 == 'x' || char1 == 'X')
            return juce::String::charToString (
                static_cast<juce::juce_wchar> (ent.substring (2).getHexValue32()));

        if (char1 >= '0' && char1 <= '9')
            return juce::String::charToString (
                static_cast<juce::juce_wchar> (ent.substring (1).getIntValue()));

        return juce::String::charToString ('&');
    }

    return expandExternalEntity (ent);
}

juce::String XmlParseWalker::expandExternalEntity (const juce::String& entity)
{
    // The document type is tokenised at most once per text, on the first reference to a name that
    // is not built in.
    if (needToLoadDTD)
    {
        loadDTD();
        needToLoadDTD = false;
    }

    for (int i = 0; i < tokenisedDTD.size(); ++i)
    {
        spend (1);

        // A match is a token equal to the name right after "<!entity", in any case. StringArray's
        // [] gives an empty string out of range, so i - 1 at the first token reads nothing.
        if (tokenisedDTD[i] != entity || !tokenisedDTD[i - 1].equalsIgnoreCase ("<!entity"))
            continue;

        // The value is the next token with any trailing '>' and its quotes taken off. The tokens
        // <!ENTITY, x, "a&y;b"> give a&y;b.
        auto ent = tokenisedDTD[i + 1].trimCharactersAtEnd (">").trim().unquoted();
        auto ampersand = ent.indexOfChar ('&');
        auto refersToEntities = ampersand >= 0;

        // Each round may expand an entity that refers to itself, recursing without end.
        if (refersToEntities && ++expansions > deepestNesting)
            throw Refused();

        // Each reference found is replaced by its expansion, which may lead back here through
        // expandEntity. Steps are charged for the text scanned and for the text inserted.
        while (ampersand >= 0)
        {
            spend (ent.length());
            auto semiColon = ent.indexOf (i + 1, ";");

            if (semiColon < 0)
                break;

            auto resolved = expandEntity (ent.substring (i + 1, semiColon));
            spend (resolved.length());
            ent = ent.substring (0, ampersand) + resolved + ent.substring (semiColon + 1);
            ampersand = ent.indexOfChar (semiColon + 1, '&');
        }

        // Only rounds that may recurse are counted, and each is undone on return, so expansions
        // measures the current chain's depth, not the total.
        if (refersToEntities)
            --expansions;

        return ent;
    }

    // An undeclared name expands to itself.
    return entity;
}

void XmlParseWalker::loadDTD()
{
    // Without a document type, tokenisedDTD stays empty and every name expands to itself.
    if (dtdText.isEmpty())
        return;

    spend (dtdText.length());
    dtdText = dtdText.trimCharactersAtEnd (">");
    // Split at whitespace, with quoted strings kept whole.
    tokenisedDTD.addTokens (dtdText, true);

    // A document type ending in SYSTEM and a quoted name is replaced by that file's tokens.
    // "<!DOCTYPE a SYSTEM "a.dtd">" leaves the tokens a, SYSTEM and "a.dtd".
    if (tokenisedDTD[tokenisedDTD.size() - 2].equalsIgnoreCase ("system") &&
        tokenisedDTD[tokenisedDTD.size() - 1].isQuotedString())
    {
        auto fn = tokenisedDTD[tokenisedDTD.size() - 1];
        tokenisedDTD.clear();
        auto contents = getFileContents (fn);
        spend (contents.length());
        tokenisedDTD.addTokens (contents, true);
    }
    else
    {
        tokenisedDTD.clear();
        // Otherwise only the internal subset between the first '[' and the last ']' is kept; a '['
        // at index 0 yields no tokens.
        auto openBracket = dtdText.indexOfChar ('[');

        if (openBracket > 0)
        {
            auto closeBracket = dtdText.lastIndexOfChar (']');

            if (closeBracket > openBracket)
                tokenisedDTD.addTokens (dtdText.substring (openBracket + 1, closeBracket), true);
        }
    }

    // Parameter references such as %p; are replaced in place by their value's tokens. Going from
    // the last token back, no inserted token is visited again.
    for (int i = tokenisedDTD.size(); --i >= 0;)
    {
        spend (1);

        if (tokenisedDTD[i].startsWithChar ('%') && tokenisedDTD[i].endsWithChar (';'))
        {
            auto parsed = getParameterEntity (tokenisedDTD[i].substring (1, tokenisedDTD[i].length() - 1));
            spend (parsed.length());
            juce::StringArray newToks;
            newToks.addTokens (parsed, true);

            // Each removal and insertion moves the tokens after it.
            spend ((juce::int64)tokenisedDTD.size() * (newToks.size() + 1));
            tokenisedDTD.remove (i);

            for (int j = newToks.size(); --j >= 0;)
                tokenisedDTD.insert (i, newToks[j]);
        }
    }
}

juce::String XmlParseWalker::getParameterEntity (const juce::String& entity)
{
    // Looks for the declaration <!ENTITY % name value and returns the value unquoted, or, after
    // SYSTEM, the named file's contents. An undeclared name comes back as it stands.
    for (int i = 0; i < tokenisedDTD.size(); ++i)
    {
        spend (1);

        if (tokenisedDTD[i] == entity && tokenisedDTD[i - 1] == "%" &&
            tokenisedDTD[i - 2].equalsIgnoreCase ("<!entity"))
        {
            auto ent = tokenisedDTD[i + 1].trimCharactersAtEnd (">");

            if (ent.equalsIgnoreCase ("system"))
                return getFileContents (tokenisedDTD[i + 2].trimCharactersAtEnd (">"));

            return ent.trim().unquoted();
        }
    }

    return entity;
}

juce::String XmlParseWalker::getFileContents (const juce::String& filename)
{
    // Opened through the same source the parser uses. A stream that does not open gives empty
    // text, so a missing file declares nothing.
    std::unique_ptr<juce::InputStream> in (source.createInputStreamFor (filename.trim().unquoted()));

    if (in != nullptr)
        return in->readEntireStreamAsString();

    return {};
}
