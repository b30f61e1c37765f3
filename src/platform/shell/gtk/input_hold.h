#pragma once
// A web view's input hold: the clicks, keys, scrolls, touches, drags and drops that reach it
// while it is held are dropped (GtkShell::hold_input).

#include <chrono>

#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

// Connects the view's input, drag and draw signals to the hold. Main thread.
void connect_input_hold(View* view);

// Holds the view's input from now until `duration` after the next frame it draws. Main thread.
void ask_input_hold(View* view, std::chrono::milliseconds duration);

}  // namespace tovik::platform::shell::gtk
