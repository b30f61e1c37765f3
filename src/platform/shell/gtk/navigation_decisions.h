#pragma once
// The shell's answers to the engine's policy decisions: whether a navigation may go on, a
// window a page asks for, and what an answer of the website stands for (a page, a file, a
// failure), and the address a page moves to within its document.

#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

// Connects "decide-policy" and "notify::uri" of the view's web view. Main thread.
void connect_navigation_decisions(View* view);

}  // namespace tovik::platform::shell::gtk
