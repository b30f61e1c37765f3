#pragma once
// The processes WebKit starts for the program (its network process and one web process per
// page) outlive the windows that used them: the network process goes on writing website
// data (cookies, local storage, caches) into the program's state folder for a moment after
// the last window has gone, and, left alone, after the program has ended too.

#include <chrono>

namespace tovik::platform::shell::gtk {

// Waits until every WebKit process this program started has ended, or `bound` has passed,
// looking every 10 ms; they are not reaped here (GLib, or the system once this program ends,
// reaps them). Call once the shell, and with it every web view and web context, is gone,
// so that they have been told to end. Any thread.
void wait_for_web_engine_processes(std::chrono::milliseconds bound);

}  // namespace tovik::platform::shell::gtk
