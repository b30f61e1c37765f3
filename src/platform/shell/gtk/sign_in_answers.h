#pragma once
// The shell's answer to a page that asks for a user name and password: a website pane
// watched for its loads answers none and shows no prompt.

#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

// Connects "authenticate" for a website pane with a load failure observer. Main thread.
void connect_sign_in_answers(View* view);

}  // namespace tovik::platform::shell::gtk
