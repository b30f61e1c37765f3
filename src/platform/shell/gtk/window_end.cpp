#include "platform/shell/gtk/window_end.h"

#include "platform/shell/gtk/page_closing.h"
#include "platform/shell/gtk/page_messages.h"
#include "platform/shell/gtk/script_messages.h"

namespace tovik::platform::shell::gtk {

namespace {

// The window is destroyed once its pages have finished what they save as they close. The
// shell is closing from the close of the last window on, so that no page or run starts a
// load while the end waits for the pages (closing_refusal).
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* view = static_cast<View*>(data);
    view->closed_by_user = true;
    if (!view->closing) {
        view->closing = true;
        if (view->shell->owner != nullptr && !view->shell->other_window_shown(view))
            view->shell->closing.request_stop();
        view->shell->close_when_pages_finished(view);
    }
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* view = static_cast<View*>(data);
    view->shell->forget(view);
}

}  // namespace

void GtkShell::Impl::forget(View* view) {
    drop_held_messages(view);
    g_signal_handlers_disconnect_by_data(view->web_view, view);
    g_signal_handlers_disconnect_by_data(view->content_manager, view);
    if (view->window != nullptr)
        g_signal_handlers_disconnect_by_data(view->window, view);
    if (view->website_pane)
        webkit_user_content_manager_unregister_script_message_handler_in_world(
            view->content_manager, k_message_handler_name, k_bridge_world);
    else
        webkit_user_content_manager_unregister_script_message_handler(view->content_manager,
                                                                      k_message_handler_name);
    g_object_unref(view->content_manager);
    bool by_user = view->closed_by_user;
    const std::string label = view->label;
    views.erase(view->label);  // frees `view`
    // The windows it owned go with it, however it went: a sign-in window left over a
    // workspace that has gone would keep the program running with no window to return to.
    std::vector<std::string> owned;
    for (const auto& [other_label, other] : views)
        if (other->owner_label == label)
            owned.push_back(other_label);
    for (const std::string& owned_label : owned)
        if (View* window = find(owned_label))
            gtk_widget_destroy(window->outer());  // "destroy" forgets it
    if (!by_user || owner == nullptr || other_window_shown(nullptr))
        return;
    owner->exit(0);
}

// Whether a window other than `view`, and not one that `view` owns (which closes with it),
// is shown.
bool GtkShell::Impl::other_window_shown(const View* view) const {
    for (const auto& [label, other] : views)
        if (!other->is_pane() && other.get() != view && (view == nullptr || other->owner_label != view->label) &&
            gtk_widget_get_visible(GTK_WIDGET(other->window)))
            return true;
    return false;
}

void GtkShell::Impl::close_when_pages_finished(View* window) {
    std::weak_ptr<Impl> weak = weak_from_this();
    finish_page_closing(app_pages(window), k_page_closing_limit, [weak, label = window->label] {
        auto impl = weak.lock();
        if (!impl)
            return;
        // A window that went meanwhile may have been followed by another of its label.
        if (View* view = impl->find(label); view != nullptr && view->closing)
            gtk_widget_destroy(view->outer());  // "destroy" forgets the view and its panes
    });
}

void GtkShell::Impl::quit_when_pages_finished() {
    std::weak_ptr<Impl> weak = weak_from_this();
    finish_page_closing(app_pages(nullptr), k_page_closing_limit, [weak] {
        if (auto impl = weak.lock())
            impl->quit_loop();
    });
}

void GtkShell::Impl::quit_loop() {
    if (loop_running)
        gtk_main_quit();
}

void GtkShell::Impl::close_every_view() {
    while (!views.empty()) {
        View* view = views.begin()->second.get();
        gtk_widget_destroy(view->outer());  // "destroy" forgets the view and its panes
    }
    contexts.reset();
}

void connect_window_end(View* view) {
    g_signal_connect(view->window, "delete-event", G_CALLBACK(on_delete_event), view);
    g_signal_connect(view->window, "destroy", G_CALLBACK(on_destroy), view);
}

void connect_pane_end(View* view) {
    g_signal_connect(view->web_view, "destroy", G_CALLBACK(on_destroy), view);
}

}  // namespace tovik::platform::shell::gtk
