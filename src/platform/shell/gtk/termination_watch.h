#pragma once
// A watch on GLib's default context for a request to end the program (SIGTERM, SIGINT, SIGHUP:
// platform/termination_signals.h), for whatever waits in that context: the window's event
// loop, the notice of a start that waits, the dialog of a start that failed.

#include <functional>

#include <glib.h>

namespace tovik::platform::shell::gtk {

// Calls `on_request` once, in an iteration of GLib's default context, when a request to
// end the program has come; one that came before the watch is told at the first
// iteration. Watches nothing where the program does not take the signals. The watch ends
// with the object. Main thread.
class TerminationWatch {
public:
    explicit TerminationWatch(std::function<void()> on_request);
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    static gboolean fire(gint descriptor, GIOCondition condition, gpointer data);

    std::function<void()> m_on_request;
    guint m_source = 0;  // 0 once fired, or when nothing is watched
};

}  // namespace tovik::platform::shell::gtk
