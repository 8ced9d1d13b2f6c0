/*
 * Checks that a text's bytes form well-shaped UTF-8 sequences by lead and continuation bytes, and
 * makes text of a file's bytes through a copy that ends in a zero byte.
 */
#include "installer/Utf8Text.h"

bool isWellFormedUtf8 (const juce::String& text)
{
    for (auto* byte = reinterpret_cast<const juce::uint8*> (text.toRawUTF8()); *byte != 0;)
    {
        auto lead = *byte++;
        // Counts only by the lead byte's range. For example, 0xc3 announces one continuation. A
        // byte from 0x80 to 0xbf cannot lead, and neither can 0xf8 or above, so both give -1 and
        // the text is refused.
        auto continuations = lead < 0x80   ? 0
                             : lead < 0xc0 ? -1
                             : lead < 0xe0 ? 1
                             : lead < 0xf0 ? 2
                             : lead < 0xf8 ? 3
                                           : -1;

        if (continuations < 0)
            return false;

        // A zero byte is no continuation byte, so the end of the text is never passed.
        for (; continuations > 0; --continuations)
            if ((*byte++ & 0xc0) != 0x80)
                return false;
    }

    return true;
}

juce::String textOfFileBytes (const juce::MemoryBlock& bytes)
{
    // One byte longer than the file and zero-filled, so the copy ends in the zero byte; the length
    // handed on is still the file's own, so that zero is no part of the text.
    juce::MemoryBlock terminated (bytes.getSize() + 1, true);
    terminated.copyFrom (bytes.getData(), 0, bytes.getSize());
    return juce::String::createStringFromData (terminated.getData(), (int)bytes.getSize());
}
