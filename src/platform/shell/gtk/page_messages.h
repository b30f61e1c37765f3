#pragma once
// The page's script messages handed to the shell as calls, and held while the bytes of a
// main document that came in a content coding are looked at.

#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

// Hands the page's messages that waited to the shell, in the order they came, and ends
// the hold; a message's routing may close the view, which then drops the rest.
void release_held_messages(View* view);

// Drops the messages that wait, unanswered (WebKit rejects their promises).
void drop_held_messages(View* view);

// Connects the content manager's "script-message-with-reply-received" of the message handler.
// Main thread.
void connect_page_messages(View* view);

}  // namespace tovik::platform::shell::gtk
