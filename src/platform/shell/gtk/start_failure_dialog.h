#pragma once
// The message a person sees when the desktop program cannot start: someone who started it
// from a menu never sees its standard error, so the sentence written there is also shown
// in a small dialog.

#include <string_view>

namespace tovik::platform::shell::gtk {

// Shows a modal message dialog titled "Tovik": "Tovik could not start" above `sentence`,
// with one button. Returns once the person has closed it, or at once on a request to end the
// program (SIGTERM, SIGINT: platform/termination_signals.h). Where no display can be opened it returns at once and
// shows nothing. Initialises GTK when it is not yet; the thread that first does so is
// GTK's main thread, and this must be called on it.
void show_start_failure_dialog(std::string_view sentence);

}  // namespace tovik::platform::shell::gtk
