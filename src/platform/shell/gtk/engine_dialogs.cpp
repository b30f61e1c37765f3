#include "platform/shell/gtk/engine_dialogs.h"

#include "platform/shell/gtk/script_dialogs.h"

namespace tovik::platform::shell::gtk {

namespace {

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    return dismiss_script_dialog(dialog, static_cast<View*>(data)->script_dialog_observer);
}

}  // namespace

void connect_engine_dialogs(View* view) {
    if (view->website_pane && view->script_dialog_observer)
        g_signal_connect(view->web_view, "script-dialog", G_CALLBACK(on_script_dialog), view);
}

}  // namespace tovik::platform::shell::gtk
