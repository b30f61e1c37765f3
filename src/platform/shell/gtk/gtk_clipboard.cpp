#include "platform/shell/gtk/gtk_clipboard.h"

#include <string>

#include <gtk/gtk.h>

#include "platform/shell/gtk/main_thread.h"

namespace tovik::platform::shell::gtk {

Result<> GtkClipboard::write_text(std::string_view text) {
    if (!on_main_thread())
        return fail("The clipboard belongs to the main thread.");
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr)
        return fail("No display is available for the clipboard.");
    ::GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    const std::string owned(text);
    gtk_clipboard_set_text(clipboard, owned.data(), static_cast<gint>(owned.size()));
    // Hand the text to a clipboard manager, when one runs, so it outlives the program.
    gtk_clipboard_store(clipboard);
    return {};
}

}  // namespace tovik::platform::shell::gtk
