#pragma once
// The display server's clock, on which the input events it sends carry their times.

#include <cstdint>
#include <optional>

#include <gtk/gtk.h>

namespace tovik::platform::shell::gtk {

// The display server's time now, in the milliseconds its events carry, read through the
// window of `widget`'s toplevel (a round trip to the server); none where the display tells
// no time (a widget without a window, a display other than X11). Main thread.
std::optional<std::uint32_t> display_time_now(GtkWidget* widget);

}  // namespace tovik::platform::shell::gtk
