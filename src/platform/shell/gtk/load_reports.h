#pragma once
// What the engine tells of a view's loads, told to the view's observers: a load's start,
// commit and end, the requests its page starts, and a load that failed (by the engine's
// error, a refused certificate, an HTTP error status or a main document that did not decode).

#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

// The failure an HTTP error answer of the main document stands for (`status` 400 to 599).
PageLoadFailure error_status_failure(std::string url, WebKitURIResponse* response, guint status);

// Connects "load-changed", "load-failed", "load-failed-with-tls-errors" and, for a view with a
// request observer, "resource-load-started". Main thread.
void connect_load_reports(View* view);

}  // namespace tovik::platform::shell::gtk
