#include "platform/shell/gtk/page_windows.h"

namespace tovik::platform::shell::gtk {

namespace {

// A window a website pane's page opens exists only when the pane's handler gives it
// options; it shares the opener's web process and session (its website data).
GtkWidget* on_create_window(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->new_window_handler || view->shell->owner == nullptr || view->shell->closing.stop_requested())
        return nullptr;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string address = uri != nullptr ? uri : "";
    if (is_app_page_url(address))
        return nullptr;
    auto options = view->new_window_handler(*view->shell->owner, NewWindowRequest{address});
    if (!options)
        return nullptr;
    options->url.clear();  // the engine loads the request into the new view itself
    auto made = view->shell->owner->create_related_window(*options, opener);
    if (!made) {
        if (options->build_failure_observer)
            options->build_failure_observer(made.error());
        return nullptr;
    }
    return GTK_WIDGET(*made);
}

// The size a page asks for in its window features is known only once the engine is ready
// to show the window it opened (WebKitWindowProperties is filled after "create").
void on_ready_to_show(WebKitWebView* web_view, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (view->window == nullptr)
        return;
    GdkRectangle requested{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(web_view), &requested);
    if (requested.width > 0 && requested.height > 0)
        gtk_window_resize(view->window, requested.width, requested.height);
    if (view->show_when_ready)
        gtk_widget_show(GTK_WIDGET(view->window));
}

}  // namespace

void connect_page_windows(View* view, bool opened) {
    if (view->website_pane)
        g_signal_connect(view->web_view, "create", G_CALLBACK(on_create_window), view);
    if (opened)
        g_signal_connect(view->web_view, "ready-to-show", G_CALLBACK(on_ready_to_show), view);
}

}  // namespace tovik::platform::shell::gtk
