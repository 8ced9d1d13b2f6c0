#pragma once

#include <string>

// What keeps the program from showing its window, looked at before the framework starts:
// without a display the framework crashes or waits for ever, and a home folder given as a
// relative path sends its path resolution into endless recursion, in both cases after the
// settings file and the plug-in folders may already have been written.
namespace StartConditions
{
// Why the window cannot be shown, in one line; empty when it can. A display that does not
// answer within a bound ends the process here, with one line on stderr and status 1.
std::string problem();

// Opens the framework's own connection to the display, within the same bound. The display may
// have gone since it was looked at; then this says so on stderr, leaves the application to
// quit with status 1 and returns false. Call it first thing in the application's initialise().
bool frameworkDisplayOpens();
} // namespace StartConditions
