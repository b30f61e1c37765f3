#include "platform/shell/gtk/termination_watch.h"

#include <utility>

#include <glib-unix.h>

#include "platform/termination_signals.h"

namespace tovik::platform::shell::gtk {

TerminationWatch::TerminationWatch(std::function<void()> on_request) : m_on_request(std::move(on_request)) {
    // The descriptor stays readable once a request has come, so an earlier one fires too.
    if (const int requests = termination_descriptor(); requests >= 0)
        m_source = g_unix_fd_add(requests, G_IO_IN, fire, this);
}

TerminationWatch::~TerminationWatch() {
    if (m_source != 0)
        g_source_remove(m_source);
}

gboolean TerminationWatch::fire(gint, GIOCondition, gpointer data) {
    auto* watch = static_cast<TerminationWatch*>(data);
    watch->m_source = 0;
    watch->m_on_request();
    return G_SOURCE_REMOVE;
}

}  // namespace tovik::platform::shell::gtk
