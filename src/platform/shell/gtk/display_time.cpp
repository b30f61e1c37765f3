#include "platform/shell/gtk/display_time.h"

// Xlib's header comes with gdkx.h, and its macros (None, Status, Bool) with it: this file
// is compiled on its own, so that they reach no other source.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tovik::platform::shell::gtk {

std::optional<std::uint32_t> display_time_now(GtkWidget* widget) {
    // The toplevel's window is the display's own; asking through a child's would make the
    // child a window of the display's too.
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
#ifdef GDK_WINDOWING_X11
    if (window != nullptr && GDK_IS_X11_WINDOW(window))
        return gdk_x11_get_server_time(window);
#endif
    (void)window;
    return std::nullopt;
}

}  // namespace tovik::platform::shell::gtk
