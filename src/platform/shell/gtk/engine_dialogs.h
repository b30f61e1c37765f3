#pragma once
// The dialogs the engine would show a person over a website pane for its page (its script
// dialogs, a print dialog, a file chooser, a permission question, a color chooser): each is
// answered at once as Cancel would, without showing anything, and told to the view's
// observer, so that nothing waits for a person and nothing holds the program's end.

#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

// Connects "script-dialog", "print", "run-file-chooser", "permission-request" and
// "run-color-chooser" for a website pane with a dialog observer. Main thread.
void connect_engine_dialogs(View* view);

}  // namespace tovik::platform::shell::gtk
