#pragma once

// Takes SIGTERM and SIGHUP (what the end of a session sends) the way the framework takes SIGINT: the
// program quits through its message loop, so that a run under way first finishes, leaving no staging
// folder behind, and the program ends with status 0. Without a run it ends at once. Call it once the
// application's message loop exists.
void quitOnEndSignals();

// When the connection to the X server is lost (the server ended, or the program's client was killed),
// says so in one line on stderr and ends the process with status 1 at once: the framework's handler
// lets Xlib end it without a word, and nothing can be drawn or put away through a connection that is
// gone. Call it once the framework has set its handler, when it has its connection.
void reportLostDisplay();
