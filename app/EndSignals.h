#pragma once

// Takes SIGTERM and SIGHUP (what the end of a session sends) the way the framework takes SIGINT: the
// program quits through its message loop, so that a run under way first finishes, leaving no staging
// folder behind, and the program ends with status 0. Without a run it ends at once. Call it once the
// application's message loop exists.
void quitOnEndSignals();
