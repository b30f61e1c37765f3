#pragma once
// The dialogs the engine would show a person over a website pane for its page (its script
// dialogs, a print dialog, a file chooser, a permission question, a color chooser): each is
// answered at once as Cancel would, without showing anything, and told to the view's
// observer, so that nothing waits for a person and nothing holds the program's end; and
// those of a window a page opened that would hold the program's end or its other windows.

#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

// Connects "script-dialog", "print", "run-file-chooser", "permission-request" and
// "run-color-chooser" for a website pane with a dialog observer. For a window a page opened
// (`opened`, a website's sign-in window), which a person uses: its print and permission
// requests are answered as a pane's are, and its file chooser is shown as a window that
// holds no other window and is closed, unanswered, with its window or the program's end.
// Main thread.
void connect_engine_dialogs(View* view, bool opened);

}  // namespace tovik::platform::shell::gtk
