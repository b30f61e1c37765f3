#pragma once
// Serving the app origin tovik://localhost/ inside a WebKit web context.

#include <webkit2/webkit2.h>

#include "platform/shell/gtk/gtk_shell.h"

namespace tovik::platform::shell::gtk {

// Registers the "tovik" scheme on `context` as secure and CORS-enabled and answers its
// requests through `server`, which must outlive the context. Only the host "localhost"
// without user, password or port is served. Main thread.
void register_app_scheme(WebKitWebContext* context, const AppPageServer* server);

}  // namespace tovik::platform::shell::gtk
