#pragma once
// SIGTERM, SIGINT and SIGHUP taken by the program itself before its libraries start, so that
// a request to end, whenever it comes (in the middle of a start, while the start waits for a
// store another program holds, while the window runs), ends the program through its own
// path, with its usual code and its store's log folded back, and never by the signal's
// default action. SIGHUP is what a closed terminal sends the program started from it: it
// ends the window as SIGTERM does. Each request is kept: the waits of a start and the window's event loop
// read it when they can act on it.
// docs/locks-and-threads.md lists every lock file and thread of the program.

namespace tovik::platform {

// Takes SIGTERM, SIGINT and SIGHUP from now on: each one received is kept as a request to
// end. A SIGHUP that the program was started ignoring (nohup) stays ignored, as the person
// who started it so asked. Where the signals cannot be taken (no descriptor left for their
// wake-up), they keep their default action. Idempotent; the program calls it first thing, so that no signal
// comes before it. Any thread.
void take_termination_signals();

// Whether SIGTERM, SIGINT or SIGHUP was received since take_termination_signals. Any thread.
bool termination_requested();

// A descriptor that becomes readable once a request to end has come, for an event loop to
// watch; it stays readable (nothing needs to read it). -1 when the signals were not taken.
// Any thread.
int termination_descriptor();

}  // namespace tovik::platform
