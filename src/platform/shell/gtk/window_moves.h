#pragma once
// A window moved by a press on its page (the workspace's drag regions): the move starts from
// the press the page answered, while its button is still held.

#include "platform/shell/gtk/shell_view.h"
#include "support/result.h"

namespace tovik::platform::shell::gtk {

// Follows the primary button's presses and releases in the view, so that `begin_window_move`
// knows the press being held. Main thread.
void connect_window_moves(View* view);

// Moves the view's window with the pointer from the press now held in the view, on that
// press's time and place, until its button is let go. Fails with a sentence when no press is
// held (the button was let go before the page asked), so a move never starts without the
// button that would end it. Main thread.
Result<> begin_window_move(View* view);

}  // namespace tovik::platform::shell::gtk
