#include "platform/shell/gtk/input_hold.h"

#include <chrono>

#include "platform/shell/gtk/display_time.h"

namespace tovik::platform::shell::gtk {

namespace {

// What a person does with the pointer or the keyboard, as the web view receives it.
bool is_person_input(GdkEventType type) {
    switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH: return true;
    default: return false;
    }
}

// Whether input made at `event_time` (the display server's milliseconds; 0 when the event
// carries none) falls in the view's hold. The hold drops all input until the view has drawn
// its first frame since it was asked for, and then what was made before its end: a click is
// judged when the main loop takes it, and one made before the pane was on the screen may be
// taken long after, on a busy machine, when a hold counted by the loop's clock is spent.
bool input_held(const View* view, guint32 event_time) {
    if (view->input_hold_asked)
        return true;
    if (event_time != GDK_CURRENT_TIME && view->input_held_until_event_time)
        return static_cast<gint32>(event_time - *view->input_held_until_event_time) < 0;
    return view->input_held_until != 0 && g_get_monotonic_time() < view->input_held_until;
}

gboolean on_input_event(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!is_person_input(gdk_event_get_event_type(event)))
        return FALSE;
    // A motion with a button held is a drag begun on the page (a selection, a dragged
    // element): held as the press that began it.
    return input_held(view, gdk_event_get_time(event)) ? TRUE : FALSE;
}

gboolean on_motion_event(GtkWidget*, GdkEventMotion* event, gpointer data) {
    constexpr guint k_buttons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
    if ((event->state & k_buttons) == 0)
        return FALSE;
    return input_held(static_cast<View*>(data), event->time) ? TRUE : FALSE;
}

// Something dragged onto the view from elsewhere (a file, a text, a link) is refused while the
// hold lasts, and a drop is not taken: the engine's own handlers never see them.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (!input_held(static_cast<View*>(data), time))
        return FALSE;
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (!input_held(static_cast<View*>(data), time))
        return FALSE;
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

// The first frame the view draws after a hold was asked for puts it on the screen: the hold
// counts from then.
gboolean on_view_drawn(GtkWidget* widget, cairo_t*, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->input_hold_asked)
        return FALSE;
    const std::chrono::milliseconds duration = *view->input_hold_asked;
    view->input_hold_asked.reset();
    view->input_held_until =
        g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    view->input_held_until_event_time.reset();
    if (auto now = display_time_now(widget))
        view->input_held_until_event_time = *now + static_cast<guint32>(duration.count());
    return FALSE;
}

}  // namespace

void ask_input_hold(View* view, std::chrono::milliseconds duration) {
    // Until the view has drawn a frame it is not on the screen: all its input is dropped,
    // and the hold begins with that frame (on_view_drawn).
    view->input_hold_asked = duration;
    view->input_held_until_event_time.reset();
    view->input_held_until = 0;
}

void connect_input_hold(View* view) {
    g_signal_connect(view->web_view, "event", G_CALLBACK(on_input_event), view);
    g_signal_connect(view->web_view, "motion-notify-event", G_CALLBACK(on_motion_event), view);
    g_signal_connect(view->web_view, "drag-motion", G_CALLBACK(on_drag_motion), view);
    g_signal_connect(view->web_view, "drag-drop", G_CALLBACK(on_drag_drop), view);
    g_signal_connect_after(view->web_view, "draw", G_CALLBACK(on_view_drawn), view);
}

}  // namespace tovik::platform::shell::gtk
