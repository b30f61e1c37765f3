#pragma once
// The end of windows and panes: a window closed by hand waits for its pages to finish what
// they save as they close, a view destroyed is forgotten with the windows it owned, and the
// last window closed by hand ends the event loop.

#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

// Connects "delete-event" and "destroy" of a window. Main thread.
void connect_window_end(View* view);

// Connects "destroy" of a pane's web view. Main thread.
void connect_pane_end(View* view);

}  // namespace tovik::platform::shell::gtk
