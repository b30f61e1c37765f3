#pragma once
// The windows a website pane's page asks to open: made only when the pane's handler gives
// their options, shown once their page is ready.

#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

// Connects "create" of a website pane, and "ready-to-show" of a window a page opened
// (`opened` true). Main thread.
void connect_page_windows(View* view, bool opened);

}  // namespace tovik::platform::shell::gtk
