#pragma once
// A website pane's web process that ends (a crash, a kill from outside, the engine's memory
// limit), told to the pane's load failure observer as the end of its page; and the stop of a
// pane's page, which ends a web process that no longer answers.

#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

// How long a stopped page has to answer a script before its web process is ended.
inline constexpr guint k_page_answer_limit_ms = 1000;

// Connects "web-process-terminated" of a website pane with a load failure observer. Main thread.
void connect_web_process_end(View* view);

// GtkShell::stop_page for the view. Main thread.
void stop_view_page(View* view, LoadUnderWay load);

}  // namespace tovik::platform::shell::gtk
