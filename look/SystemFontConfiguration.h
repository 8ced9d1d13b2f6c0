#pragma once

// The system's font configuration, read when a text first needs a character that the program's
// own faces lack, instead of when the program makes its first face.
//
// The framework reads the whole configuration (fonts.conf, every file it includes and the font
// caches) as soon as any face is made, though it asks it nothing until a character is missing
// from a face: the installer's texts never are, so a start paid milliseconds for nothing. While
// deferral is on, the framework gets an empty stand-in; the first question it asks of that
// stand-in, for a fallback face, reads the system's configuration, and every question is
// answered from that, as it was before; it goes when the framework releases the stand-in.
class SystemFontConfiguration
{
public:
    // From now on, configurations the framework asks for are read on first use.
    static void deferReading();

    // Whether this process has read the system's configuration for the framework.
    static bool isRead();
};
