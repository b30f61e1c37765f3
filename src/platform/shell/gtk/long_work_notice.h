#pragma once
// A notice for work that keeps the desktop program from showing its window: someone who
// started it from a menu sees neither its standard error nor, for that while, any window.
// docs/locks-and-threads.md lists every lock file and thread of the program.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>

namespace tovik::platform::shell::gtk {

// Runs `work` on a thread of its own and returns once it has ended. When it has not ended
// within `delay`, writes `line` on standard error and, where a display can be opened,
// shows a small window titled "Tovik" with `line` until it ends; the window cannot be
// closed by the person, as the work cannot be stopped part way. Initialises GTK when it
// shows the window; must then be called on the thread that is, or will be, GTK's main
// thread, with no GTK main loop running. `work` must not call GTK.
void run_with_notice(const std::function<void()>& work, std::string_view line, std::chrono::milliseconds delay);

// How a wait that the person may end came to its end.
enum class WaitEnd {
    work_ended,  // the work ended by itself
    quit,        // the person chose to quit: the work was asked to stop and has returned
};

// The same for a wait that may be given up part way (the start waits for another program
// to let go of the store): the notice carries a "Quit" button, and the window may be
// closed; either asks `work` to stop through its stop token, as a request to end the
// program (SIGTERM, SIGINT, SIGHUP: platform/termination_signals.h) does, one received before the
// call too, and the call answers quit once `work` has returned. `work` must return soon after a stop is asked.
WaitEnd run_with_quittable_notice(const std::function<void(std::stop_token)>& work, std::string_view line,
                                  std::chrono::milliseconds delay);

}  // namespace tovik::platform::shell::gtk
