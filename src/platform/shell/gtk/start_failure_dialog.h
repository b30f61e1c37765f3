#pragma once
// The message a person sees when the desktop program cannot start: someone who started it
// from a menu never sees its standard error, so the sentence written there is also shown
// in a small dialog.

#include <string>

#include "support/result.h"

namespace tovik::platform::shell::gtk {

// Shows a modal message dialog titled "Tovik": "Tovik could not start" above `sentence`,
// with one button. A failure of kind ErrorKind::no_room is followed, after an empty line, by
// what the person can do: "The disk that holds Tovik's data ({folder}) has no room left. Free
// some space on that disk, then start Tovik again." (without the folder where it cannot be
// named); a store's text such as "disk I/O error" reads as failing hardware otherwise.
// Returns once the person has closed it, or at once on a request to end the program
// (SIGTERM, SIGINT, SIGHUP: platform/termination_signals.h). Where no display can be opened it returns at once and
// shows nothing. Initialises GTK when it is not yet; the thread that first does so is
// GTK's main thread, and this must be called on it.
void show_start_failure_dialog(const Error& sentence);

// The dialog's text under its heading, as described above.
std::string start_failure_dialog_text(const Error& sentence);

}  // namespace tovik::platform::shell::gtk
