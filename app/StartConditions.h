#pragma once

#include <string>

// What keeps the program from showing its window, looked at before the framework starts:
// without a display the framework crashes or waits for ever, and a home folder given as a
// relative path sends its path resolution into endless recursion, in both cases after the
// settings file and the plug-in folders may already have been written.
namespace StartConditions
{
// Why the window cannot be shown, in one line; empty when it can.
std::string problem();
} // namespace StartConditions
