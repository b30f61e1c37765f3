#pragma once
// The answer a website pane gives its page's own script dialogs (alert, confirm, prompt and
// the question before a page unloads): none is shown to the person, none is accepted.

#include <functional>

#include <webkit2/webkit2.h>

#include "platform/shell/shell.h"

namespace tovik::platform::shell::gtk {

// Answers the dialog of WebKitWebView::script-dialog at once, as its Cancel would be: a
// confirm is false, a prompt null. A page that asks before it unloads is let go, so that
// no navigation waits on a question nobody sees. Tells `observer` of each alert, confirm
// and prompt before the page's script goes on. Answers TRUE (the signal is handled).
// Main thread.
gboolean dismiss_script_dialog(WebKitScriptDialog* dialog, const std::function<void(const ScriptDialog&)>& observer);

}  // namespace tovik::platform::shell::gtk
