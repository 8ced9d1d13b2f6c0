#pragma once

// Takes SIGTERM, SIGHUP (what the end of a session sends), SIGINT and SIGQUIT alike: the program quits
// through its message loop, so that a run under way first finishes, leaving no staging folder behind,
// and the program ends with status 0. Without a run it ends at once. A display that stops answering
// cannot hold the end back: the program then lets its connection go and ends through the lost-display
// path, with status 1, once any run has finished. Call it once the application's message loop and the
// framework's display connection exist.
void quitOnEndSignals();

// When the connection to the X server is lost (the server ended, or the program's client was killed),
// says so in one line on stderr and ends the process with status 1 at once: the framework's handler
// lets Xlib end it without a word, and nothing can be drawn or put away through a connection that is
// gone. Call it once the framework has set its handler, when it has its connection.
void reportLostDisplay();

// A write to a closed pipe or socket (stderr read by a program that has ended, say) fails as a call
// instead of ending the process. Call it first thing in main.
void ignoreBrokenPipes();
