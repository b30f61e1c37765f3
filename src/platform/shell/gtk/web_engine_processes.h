#pragma once
// The processes WebKit starts for the program (its network process and one web process per
// page) outlive the windows that used them: the network process goes on writing website
// data (cookies, local storage, caches) into the program's state folder for a moment after
// the last window has gone, and, left alone, after the program has ended too.

#include <chrono>

namespace tovik::platform::shell::gtk {

// How long the program's end gives WebKit's processes to end by themselves. A web process
// has nothing left to write once its pages are gone, and one that has not ended soon after
// is held by a page's script (a loop, or one in its `pagehide` or `unload` handler) that
// would keep it running, at full speed, long after the program. The network process may
// still be writing website data, so it is given longer.
struct EngineProcessBounds {
    std::chrono::milliseconds web_process{500};
    std::chrono::milliseconds network_process{5000};
};

// Waits until every WebKit process this program started has ended (one started meanwhile
// too), looking every 10 ms, and kills each one still alive once its bound has passed, so
// that none outlives the program, but never one that WebKit may still be starting (younger
// than two seconds, not yet running its own code, or yet to tell WebKit its id); they are
// not reaped here (GLib, or the system once this program ends, reaps
// them). Call once the shell, and with it every web view and web context, is gone, so that
// they have been told to end. Main thread.
void end_web_engine_processes(EngineProcessBounds bounds = {});

}  // namespace tovik::platform::shell::gtk
