#pragma once
// The dialogs the engine would show a person over a website pane for its page: each is
// answered at once, without showing anything, and told to the view's observer.

#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

// Connects "script-dialog" for a website pane with a dialog observer. Main thread.
void connect_engine_dialogs(View* view);

}  // namespace tovik::platform::shell::gtk
