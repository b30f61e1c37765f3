#include "platform/shell/gtk/window_moves.h"

namespace tovik::platform::shell::gtk {

namespace {

// Handlers run before the engine's own and hand every press on to it (FALSE): the page
// decides whether the press is on a drag region.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
        view->held_press = HeldPress{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                     event->time};
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (event->button == GDK_BUTTON_PRIMARY)
        view->held_press.reset();
    return FALSE;
}

}  // namespace

void connect_window_moves(View* view) {
    g_signal_connect(view->web_view, "button-press-event", G_CALLBACK(on_button_press), view);
    g_signal_connect(view->web_view, "button-release-event", G_CALLBACK(on_button_release), view);
}

Result<> begin_window_move(View* view) {
    // The page asks after its own pointerdown, through the message queue: by then the button
    // may be up, and a move begun without it would follow the pointer with nothing to end it.
    if (!view->held_press)
        return fail("The window moves only while the button pressed on it is held.");
    const HeldPress press = *view->held_press;
    // The move takes the pointer from here on: the release goes to it, not to the view.
    view->held_press.reset();
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view->web_view)));
    gtk_window_begin_move_drag(window, static_cast<gint>(press.button), press.root_x, press.root_y, press.time);
    return {};
}

}  // namespace tovik::platform::shell::gtk
