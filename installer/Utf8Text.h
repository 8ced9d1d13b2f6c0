#pragma once

#include <juce_core/juce_core.h>

// The framework takes file contents and archive member names as UTF-8 without a check, and steps
// through such text in two ways that agree only while every lead byte is followed by the
// continuation bytes it announces. On other bytes (text saved in Latin-1, say) its parsers run past
// the end of the text and its path functions never end, so such text is not handed to them.
bool isWellFormedUtf8 (const juce::String& text);

// A file's bytes as the framework makes text of them (UTF-16 after its mark, else UTF-8 after any
// mark where they are UTF-8, else Windows-1252). The framework looks at the byte after the bytes
// it is given when nothing follows a UTF-8 mark, so it is handed a copy that ends in a zero byte.
juce::String textOfFileBytes (const juce::MemoryBlock& bytes);
