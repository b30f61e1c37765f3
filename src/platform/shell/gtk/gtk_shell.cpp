#include "platform/shell/gtk/gtk_shell.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stop_token>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "platform/glib_error.h"
#include "platform/shell/app_origin.h"
#include "platform/shell/event_payload.h"
#include "platform/shell/gtk/engine_dialogs.h"
#include "platform/shell/gtk/input_hold.h"
#include "platform/shell/gtk/link_opener_script.h"
#include "platform/shell/gtk/load_reports.h"
#include "platform/shell/gtk/main_thread.h"
#include "platform/shell/gtk/navigation_decisions.h"
#include "platform/shell/gtk/page_messages.h"
#include "platform/shell/gtk/page_windows.h"
#include "platform/shell/gtk/script_messages.h"
#include "platform/shell/gtk/shell_view.h"
#include "platform/shell/gtk/sign_in_answers.h"
#include "platform/shell/gtk/termination_watch.h"
#include "platform/shell/gtk/web_contexts.h"
#include "platform/shell/gtk/web_process_end.h"
#include "platform/shell/gtk/window_end.h"
#include "platform/shell/gtk/window_moves.h"
#include "platform/shell/invoke_call.h"
#include "platform/shell/main_thread_call.h"
#include "platform/termination_signals.h"

namespace tovik::platform::shell::gtk {

namespace {

Failure off_main_thread() {
    return fail("The shell's windows belong to the main thread.");
}

constexpr const char* k_closing_text = "Tovik is closing its windows.";

// From the moment the program's end is asked for, no window opens and no page starts a
// load: WebKit would start a web process for it while the end waits for the others, and
// kills those that outlive their bound (web_engine_processes.h).
Failure closing_refusal() {
    return fail(ErrorKind::closing, k_closing_text);
}

// The completion a WebKit call carries through its user data, taken back in its callback.
template <class T>
using Completion = std::function<void(Result<T>)>;

template <class T>
gpointer hand_over(Completion<T> done) {
    return new Completion<T>(std::move(done));
}

template <class T>
std::unique_ptr<Completion<T>> take_back(gpointer data) {
    return std::unique_ptr<Completion<T>>(static_cast<Completion<T>*>(data));
}

}  // namespace

namespace {

// --- window size ------------------------------------------------------------------

// `wanted` made to fit the work area of the primary monitor (the screen less its panels),
// as a window manager would place it, but never below `least`: a window opened on a small
// screen fills it rather than running off its edges.
Size fitted_to_screen(Size wanted, const std::optional<Size>& least) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr)
        return wanted;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width > 0)
        wanted.width = std::max(std::min(wanted.width, area.width), least ? least->width : 0);
    if (area.height > 0)
        wanted.height = std::max(std::min(wanted.height, area.height), least ? least->height : 0);
    return wanted;
}

// A pane lies where it was placed, whatever its size request says.
gboolean on_get_child_position(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
    View* view = static_cast<GtkShell::Impl*>(data)->find_by_web_view(widget);
    if (view == nullptr)
        return FALSE;
    if (view->pane_extent == PaneExtent::whole_window) {
        // The overlay has taken its own new allocation, the window's content, before it
        // asks where its children go.
        *allocation = {0, 0, gtk_widget_get_allocated_width(GTK_WIDGET(overlay)),
                       gtk_widget_get_allocated_height(GTK_WIDGET(overlay))};
        return TRUE;
    }
    *allocation = view->pane_bounds;
    return TRUE;
}

void on_title_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->title_observer)
        return;
    const char* title = webkit_web_view_get_title(web_view);
    view->title_observer(title != nullptr ? title : "");
}

}  // namespace

namespace {

// How long a query from another thread waits for the main thread's answer.
constexpr std::chrono::seconds k_query_answer_limit{15};

// A query that cannot fail, asked off the main thread: answered there while the caller
// waits. When the main thread cannot answer, the reason goes to standard error and the
// answer is `nothing`, which then says nothing about the calling thread.
template <class T>
T answer_on_main(const std::shared_ptr<GtkShell::Impl>& impl, std::string_view what, std::function<T()> query,
                 T nothing) {
    std::weak_ptr<GtkShell::Impl> weak = impl;
    auto answer = call_on_main<T>(
        [weak](std::function<void()> task) {
            queue_on_main([weak, task = std::move(task)] {
                if (weak.lock())
                    task();
            });
        },
        impl->closing.get_token(), std::chrono::steady_clock::now() + k_query_answer_limit,
        [query = std::move(query)](MainThreadCompletion<T> done) { done(query()); },
        {k_closing_text, "The Tovik window did not answer in time."});
    if (answer)
        return std::move(*answer);
    std::string line = "[tovik-shell] ";
    line.append(what).append(" could not be answered: ").append(answer.error()).append("\n");
    std::fputs(line.c_str(), stderr);
    return nothing;
}

}  // namespace

// --- GtkShell -------------------------------------------------------------------

GtkShell::GtkShell(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) { m_impl->owner = this; }

GtkShell::~GtkShell() {
    m_impl->owner = nullptr;
    m_impl->closing.request_stop();
    // The last handle on the application can be let go by a command that ends on a worker
    // thread. Windows and web contexts belong to the main thread, so they are closed there.
    if (!on_main_thread()) {
        queue_on_main([impl = m_impl] { impl->close_every_view(); });
        return;
    }
    m_impl->close_every_view();
}

Result<std::unique_ptr<GtkShell>> GtkShell::create(GtkShellOptions options) {
    if (!gtk_init_check(nullptr, nullptr))
        return fail("No display is available for the Tovik window.");
    mark_main_thread();
    if (options.window_icon_rgba.size() == 32 * 32 * 4) {
        auto* pixels = new std::string(std::move(options.window_icon_rgba));
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(
            reinterpret_cast<const guchar*>(pixels->data()), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32,
            32 * 4, [](guchar*, gpointer text) { delete static_cast<std::string*>(text); }, pixels);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    auto impl = std::make_shared<Impl>();
    impl->contexts = std::make_unique<WebContexts>(std::move(options.serve_app_page),
                                                   std::move(options.app_data_directory));
    return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

Result<> GtkShell::create_window(const WindowOptions& options) {
    TRY(create_related_window(options, nullptr));
    return {};
}

Result<WebKitWebView*> GtkShell::create_related_window(const WindowOptions& options, WebKitWebView* opener) {
    if (!on_main_thread())
        return off_main_thread();
    if (m_impl->closing.stop_requested())
        return closing_refusal();
    if (m_impl->find(options.label) != nullptr)
        return fail("A window labelled " + options.label + " already exists.");
    View* parent = nullptr;
    if (options.parent) {
        parent = m_impl->find(*options.parent);
        if (parent == nullptr || parent->is_pane())
            return unknown_label(*options.parent);
    }

    auto view = std::make_unique<View>();
    view->shell = m_impl.get();
    view->label = options.label;
    view->navigation_filter = options.navigation_filter;
    view->page_load_observer = options.page_load_observer;
    view->load_failure_observer = options.load_failure_observer;
    view->script_dialog_observer = options.script_dialog_observer;
    view->title_observer = options.title_observer;
    view->request_observer = options.request_observer;
    view->form_send_observer = options.form_send_observer;
    view->new_window_handler = options.new_window_handler;
    // A content manager of its own, so that a message always names the view it came from.
    // In a website pane the handler and the bridge exist only in the bridge's isolated
    // world: the website's own scripts can neither call commands nor forge reports.
    view->content_manager = webkit_user_content_manager_new();
    // A window a website opened is kept like a website pane, without a bridge.
    view->website_pane = options.page_bridge_script.has_value() || opener != nullptr;
    webkit_user_content_manager_register_script_message_handler_with_reply(
        view->content_manager, k_message_handler_name, view->website_pane ? k_bridge_world : nullptr);
    // Every page gets the link opener's script, in the world where its requests reach the shell.
    add_link_opener_script(view->content_manager, view->website_pane ? k_bridge_world : nullptr);
    if (options.page_bridge_script) {
        WebKitUserScript* bridge = webkit_user_script_new_for_world(
            options.page_bridge_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, k_bridge_world, nullptr, nullptr);
        webkit_user_content_manager_add_script(view->content_manager, bridge);
        webkit_user_script_unref(bridge);
    }
    if (options.page_bridge_script && options.page_activity_script) {
        WebKitUserScript* activity = webkit_user_script_new(
            options.page_activity_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(view->content_manager, activity);
        webkit_user_script_unref(activity);
    }
    connect_page_messages(view.get());

    WebKitWebContext* context = m_impl->contexts->context_for(options.data_directory);
    if (options.network_proxy && options.data_directory) {
        // Every host, loopback included, goes through the proxy: it alone decides.
        const char* no_exceptions[] = {nullptr};
        WebKitNetworkProxySettings* proxy =
            webkit_network_proxy_settings_new(options.network_proxy->c_str(), no_exceptions);
        webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                               WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
    }
    view->web_view = opener != nullptr
                         ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                                        "user-content-manager", view->content_manager, nullptr))
                         : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                        "user-content-manager", view->content_manager, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view->web_view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The app's own pages are forms and lists that the engine paints well on the CPU.
    // Composited through OpenGL, the workspace page cost its web process about 100 MB
    // more after start (tiles, the GL driver's heaps, a set of painting threads), measured
    // with Mesa's software GL, which is what a machine without a GPU driver gets. Websites
    // keep the engine's default: their pages may be anything, WebGL and heavy video included.
    if (opener == nullptr && !view->website_pane && m_impl->contexts->is_app_context(context))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The web view holds the context now: the folder's context goes with the last view.
    g_object_unref(context);
    // Each concern answers the engine's signals of its own (see the file each names).
    connect_navigation_decisions(view.get());
    connect_load_reports(view.get());
    connect_sign_in_answers(view.get());
    connect_engine_dialogs(view.get(), opener != nullptr);
    connect_page_windows(view.get(), opener != nullptr);
    g_signal_connect(view->web_view, "notify::title", G_CALLBACK(on_title_changed), view.get());
    connect_input_hold(view.get());
    connect_window_moves(view.get());
    connect_web_process_end(view.get());

    if (parent != nullptr) {
        view->pane_bounds = {options.position.x, options.position.y, options.size.width, options.size.height};
        view->pane_extent = options.extent;
        gtk_overlay_add_overlay(parent->overlay, GTK_WIDGET(view->web_view));
        // App pages lie below the website panes, which are laid over them.
        if (!view->website_pane)
            gtk_overlay_reorder_overlay(parent->overlay, GTK_WIDGET(view->web_view), 0);
        connect_pane_end(view.get());
        View* made = view.get();
        m_impl->views.emplace(options.label, std::move(view));
        if (options.visibility == Visibility::Visible)
            gtk_widget_show(GTK_WIDGET(made->web_view));
        if (!options.url.empty())
            load_address(made, options.url);
        return made->web_view;
    }

    view->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(view->window, options.title.c_str());
    if (options.size.width > 0 && options.size.height > 0) {
        const Size size = fitted_to_screen(options.size, options.min_size);
        gtk_window_set_default_size(view->window, size.width, size.height);
    }
    if (options.min_size) {
        GdkGeometry geometry{};
        geometry.min_width = options.min_size->width;
        geometry.min_height = options.min_size->height;
        gtk_window_set_geometry_hints(view->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_position(view->window, GTK_WIN_POS_CENTER);
    if (options.owner)
        if (View* owner = m_impl->find(*options.owner); owner != nullptr && !owner->is_pane()) {
            gtk_window_set_transient_for(view->window, owner->window);
            view->owner_label = owner->label;
        }
    view->overlay = GTK_OVERLAY(gtk_overlay_new());
    g_signal_connect(view->overlay, "get-child-position", G_CALLBACK(on_get_child_position), m_impl.get());
    gtk_container_add(GTK_CONTAINER(view->overlay), GTK_WIDGET(view->web_view));
    gtk_container_add(GTK_CONTAINER(view->window), GTK_WIDGET(view->overlay));
    gtk_widget_show(GTK_WIDGET(view->overlay));
    gtk_widget_show(GTK_WIDGET(view->web_view));
    connect_window_end(view.get());

    View* made = view.get();
    m_impl->views.emplace(options.label, std::move(view));
    if (opener != nullptr)
        made->show_when_ready = options.visibility == Visibility::Visible;
    else if (options.visibility == Visibility::Visible)
        gtk_widget_show(GTK_WIDGET(made->window));
    if (!options.url.empty())
        load_address(made, options.url);
    return made->web_view;
}

std::optional<WindowInfo> GtkShell::find_window(std::string_view label) const {
    if (!on_main_thread())
        return answer_on_main<std::optional<WindowInfo>>(
            m_impl, "find_window", [this, label = std::string(label)] { return find_window(label); }, std::nullopt);
    View* view = m_impl->find(label);
    if (view == nullptr)
        return std::nullopt;
    const char* title = view->is_pane() ? nullptr : gtk_window_get_title(view->window);
    return WindowInfo{view->label, title != nullptr ? title : "",
                      gtk_widget_get_visible(view->outer()) ? Visibility::Visible : Visibility::Hidden};
}

std::vector<std::string> GtkShell::labels() const {
    if (!on_main_thread())
        return answer_on_main<std::vector<std::string>>(m_impl, "labels", [this] { return labels(); }, {});
    std::vector<std::string> labels;
    for (const auto& [label, view] : m_impl->views)
        labels.push_back(label);
    return labels;
}

std::optional<std::string> GtkShell::current_url(std::string_view label) const {
    if (!on_main_thread())
        return answer_on_main<std::optional<std::string>>(
            m_impl, "current_url", [this, label = std::string(label)] { return current_url(label); }, std::nullopt);
    View* view = m_impl->find(label);
    if (view == nullptr || view->committed_url.empty())
        return std::nullopt;
    return view->committed_url;
}

Result<> GtkShell::load_url(std::string_view label, std::string_view url) {
    if (!on_main_thread())
        return off_main_thread();
    if (m_impl->closing.stop_requested())
        return closing_refusal();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    load_address(view, std::string(url));
    return {};
}

Result<> GtkShell::evaluate_script(std::string_view label, std::string_view script) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    // Work handed to the page (a step, a retried one too) may move it again.
    view->own_moves_stopped = false;
    webkit_web_view_evaluate_javascript(view->web_view, script.data(),
                                        static_cast<gssize>(script.size()),
                                        view->website_pane ? k_bridge_world : nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

void GtkShell::evaluate_script_for_text(std::string_view label, std::string_view script,
                                        std::function<void(Result<std::string>)> done) {
    if (!on_main_thread())
        return done(off_main_thread());
    View* view = m_impl->find(label);
    if (view == nullptr)
        return done(unknown_label(label));
    webkit_web_view_evaluate_javascript(
        view->web_view, script.data(), static_cast<gssize>(script.size()),
        view->website_pane ? k_bridge_world : nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto finish = take_back<std::string>(data);
            GErrorHolder error;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out());
            if (value == nullptr)
                return (*finish)(fail(message_from(error.error)));
            if (!jsc_value_is_string(value)) {
                g_object_unref(value);
                return (*finish)(fail("The script's answer is not a text."));
            }
            char* text = jsc_value_to_string(value);
            std::string answer = text != nullptr ? text : "";
            g_free(text);
            g_object_unref(value);
            (*finish)(std::move(answer));
        },
        hand_over(std::move(done)));
}

void GtkShell::clear_website_data(std::string_view label, std::function<void(Result<>)> done) {
    if (!on_main_thread())
        return done(off_main_thread());
    View* view = m_impl->find(label);
    if (view == nullptr)
        return done(unknown_label(label));
    WebKitWebsiteDataManager* manager =
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view->web_view));
    webkit_website_data_manager_clear(
        manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto finish = take_back<void>(data);
            GErrorHolder error;
            if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, error.out()))
                return (*finish)({});
            (*finish)(fail(message_from(error.error)));
        },
        hand_over<void>(std::move(done)));
}

void GtkShell::capture_png(std::string_view label, std::function<void(Result<std::string>)> done) {
    if (!on_main_thread())
        return done(off_main_thread());
    View* view = m_impl->find(label);
    if (view == nullptr)
        return done(unknown_label(label));
    webkit_web_view_get_snapshot(
        view->web_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto finish = take_back<std::string>(data);
            GErrorHolder error;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out());
            if (surface == nullptr)
                return (*finish)(fail(message_from(error.error)));
            std::string png;
            cairo_status_t status = cairo_surface_write_to_png_stream(
                surface,
                [](void* closure, const unsigned char* bytes, unsigned int length) {
                    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
                    return CAIRO_STATUS_SUCCESS;
                },
                &png);
            cairo_surface_destroy(surface);
            if (status != CAIRO_STATUS_SUCCESS)
                return (*finish)(fail("The page could not be captured."));
            (*finish)(std::move(png));
        },
        hand_over(std::move(done)));
}

Result<Size> GtkShell::inner_size(std::string_view label) const {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    if (view->is_pane())
        return Size{view->pane_bounds.width, view->pane_bounds.height};
    Size size;
    gtk_window_get_size(view->window, &size.width, &size.height);
    return size;
}

Result<WindowFrame> GtkShell::window_frame(std::string_view label) const {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    if (view->is_pane())
        return fail(std::string(label) + " is not a window.");
    WindowFrame frame;
    gtk_window_get_position(view->window, &frame.position.x, &frame.position.y);
    gtk_window_get_size(view->window, &frame.size.width, &frame.size.height);
    return frame;
}

Result<> GtkShell::move_window(std::string_view label, Position position) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    if (view->is_pane())
        return fail(std::string(label) + " is not a window.");
    gtk_window_move(view->window, position.x, position.y);
    return {};
}

Result<> GtkShell::set_pane_bounds(std::string_view label, Position position, Size size) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    if (!view->is_pane())
        return fail(std::string(label) + " is not a pane.");
    view->pane_bounds = {position.x, position.y, size.width, size.height};
    gtk_widget_queue_resize(GTK_WIDGET(view->web_view));
    return {};
}

Result<> GtkShell::set_title(std::string_view label, std::string_view title) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    if (!view->is_pane())  // a pane has no title of its own
        gtk_window_set_title(view->window, std::string(title).c_str());
    return {};
}

Result<> GtkShell::show(std::string_view label) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    gtk_widget_show(view->outer());
    return {};
}

Result<> GtkShell::hide(std::string_view label) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    gtk_widget_hide(view->outer());
    return {};
}

Result<> GtkShell::focus(std::string_view label) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    gtk_window_present(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view->web_view))));
    gtk_widget_grab_focus(GTK_WIDGET(view->web_view));
    return {};
}

Result<> GtkShell::hold_input(std::string_view label, std::chrono::milliseconds duration) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    ask_input_hold(view, duration);
    return {};
}

Result<> GtkShell::stop_page(std::string_view label, LoadUnderWay load) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    stop_view_page(view, load);
    return {};
}

Result<> GtkShell::start_dragging(std::string_view label) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    return begin_window_move(view);
}

Result<> GtkShell::close(std::string_view label) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    gtk_widget_destroy(view->outer());  // "destroy" forgets the view (and a window's panes)
    return {};
}

void GtkShell::emit_event(std::string_view name, const nlohmann::json& payload) {
    emit_event_text(name, event_payload_text(payload));
}

void GtkShell::emit_event_text(std::string_view name, std::string payload) {
    std::weak_ptr<Impl> weak = m_impl;
    run_on_main([weak, script = event_dispatch_script(name, payload)] {
        auto impl = weak.lock();
        if (!impl)
            return;
        // The page each view shows is judged when the event goes out, so a view that has
        // meanwhile moved to a website receives nothing.
        for (const auto& [label, view] : impl->views) {
            if (view->website_pane || !is_app_page_url(view->committed_url))
                continue;
            webkit_web_view_evaluate_javascript(view->web_view, script.data(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    });
}

bool GtkShell::is_main_thread() const { return on_main_thread(); }

void GtkShell::post_to_main(std::function<void()> task) {
    {
        std::unique_lock lock(m_impl->posted_mutex);
        if (m_impl->posting_ended) {
            lock.unlock();
            task = nullptr;  // what the task holds goes outside the lock
            return;
        }
        m_impl->posted.push_back(std::move(task));
    }
    std::weak_ptr<Impl> weak = m_impl;
    queue_on_main([weak] {
        if (auto impl = weak.lock())
            impl->run_next_posted();
    });
}

void GtkShell::end_application() {
    m_impl->closing.request_stop();
    {
        std::lock_guard lock(m_impl->posted_mutex);
        m_impl->posting_ended = true;
    }
    // The tasks go one at a time, each outside the lock (what a task holds may post), and
    // without a queue of their own: a deque allocates as it is made, and this runs as the
    // application ends, from its destructor too, where an exception may be unwinding and an
    // allocation that failed would end the program by std::terminate.
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_impl->posted_mutex);
            if (m_impl->posted.empty())
                return;
            task = std::move(m_impl->posted.front());
            m_impl->posted.pop_front();
        }
    }
}

std::stop_token GtkShell::closing() const { return m_impl->closing.get_token(); }

void GtkShell::exit(int code) {
    m_impl->closing.request_stop();
    if (m_impl->exit_requested.exchange(true))
        return;
    m_impl->exit_code.store(code);
    // The loop ends once the app pages have finished what they save as they close: the
    // store closes after the loop, and a page's save that came later would be lost.
    std::weak_ptr<Impl> weak = m_impl;
    queue_on_main([weak] {
        if (auto impl = weak.lock())
            impl->quit_when_pages_finished();
    });
}

int GtkShell::run_event_loop(std::function<void()> ready) {
    if (!on_main_thread())
        return 1;
    // `ready` runs as the loop's first event, so that the setup step sees a running loop.
    // It runs in this loop or not at all: a loop that does not run (a request to end came
    // first) drops it with what it holds (the application, and with it this shell), which
    // would otherwise open the windows in whatever iterates GLib's context next, after the
    // application has ended, and leave them and their web processes to the program's end.
    GSource* first_event = g_idle_source_new();
    g_source_set_priority(first_event, G_PRIORITY_HIGH);
    g_source_set_callback(
        first_event,
        [](gpointer data) -> gboolean {
            auto* start = static_cast<std::function<void()>*>(data);
            if (*start)
                (*start)();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(ready)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(first_event, nullptr);
    // SIGTERM, SIGINT and SIGHUP end the loop with code 0, one that came before the loop too: the
    // program takes them before its libraries start (termination_signals.h), and one that
    // came already ends the loop before it runs.
    platform::take_termination_signals();
    const TerminationWatch terminate([this] { exit(0); });
    if (platform::termination_requested())
        exit(0);
    // A call whose memory answer found no memory to be brought here is answered once memory
    // returns: the loop looks for such answers now and then.
    const guint owed_answers = g_timeout_add(
        250,
        [](gpointer) -> gboolean {
            answer_owed_calls();
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    if (!m_impl->exit_requested.load()) {
        m_impl->loop_running = true;
        gtk_main();
        m_impl->loop_running = false;
    }
    g_source_remove(owed_answers);
    g_source_destroy(first_event);  // nothing once it has run
    g_source_unref(first_event);
    m_impl->closing.request_stop();
    return m_impl->exit_code.load();
}

}  // namespace tovik::platform::shell::gtk
