#pragma once
// The shell's own record of each window and web view, and of the shell itself, shared by the
// files that answer the engine's signals: each of them reads and sets the view's state here.
// Main thread only.

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell/app_origin.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/gtk/web_contexts.h"
#include "platform/shell/invoke_call.h"

namespace tovik::platform::shell::gtk {

// A pointer button pressed in a web view and not yet let go: where and when, on the display
// server's clock, so that a window move the page asks for starts from that press.
struct HeldPress {
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    guint32 time = 0;
};

// One window with its one web view, or one pane laid over a window's content.
struct View {
    GtkShell::Impl* shell = nullptr;
    std::string label;
    GtkWindow* window = nullptr;  // none for a pane
    // What holds the window's web view and the panes laid over it; none for a pane.
    GtkOverlay* overlay = nullptr;
    WebKitWebView* web_view = nullptr;
    GdkRectangle pane_bounds{};  // a pane's place over its window
    PaneExtent pane_extent = PaneExtent::bounds;
    WebKitUserContentManager* content_manager = nullptr;
    std::function<bool(std::string_view)> navigation_filter;
    std::function<void(PageLoad, std::string_view)> page_load_observer;
    std::function<void(const PageLoadFailure&)> load_failure_observer;
    // Whether the load under way was reported as failed, so that one load is reported once.
    bool load_failure_reported = false;
    // From a load's start until its main document's answer came: a sign-in challenge then
    // is the main document's, any later one a resource's of the page.
    bool main_answer_pending = false;
    // The address of a load this view was asked for, until the engine tells of its start.
    // The engine hears of a challenge from its network process and of a load's start from
    // the page's process, and on a busy machine the challenge can come first: one from the
    // host asked for is then held, and is the load's failure if the load ends cancelled (by
    // the challenge's own cancelling) before any answer of its came.
    std::optional<std::string> requested_address;
    std::optional<PageLoadFailure> challenge_before_start;
    std::function<void(const ScriptDialog&)> script_dialog_observer;
    // While the bytes of a main document that came in a content coding are looked at, the
    // page's script messages wait here, in order, so that none reports a page that did not
    // decode; `body_check` counts the checks, so that the answer of a page gone is ignored.
    bool messages_held = false;
    std::vector<std::pair<JSCValue*, WebKitScriptMessageReply*>> held_messages;
    unsigned body_check = 0;
    std::function<void(std::string_view)> title_observer;
    std::function<void(std::string_view)> request_observer;
    std::function<void(std::string_view)> form_send_observer;
    std::function<std::optional<WindowOptions>(Shell&, const NewWindowRequest&)> new_window_handler;
    // A website pane: its bridge and calls live in k_bridge_world only.
    bool website_pane = false;
    // The address of the page whose scripts run in the view. The engine's own "uri"
    // moves to a new address as soon as a navigation starts, while the old page still
    // runs; calls are judged by the page that sends them, so the address is taken only
    // once a load commits, or on a same-document change of the committed page.
    std::string committed_url;
    bool navigation_pending = false;
    // From stop_page until the view is next asked to load an address or to start a script:
    // the loads its page begins by itself are refused. `answer_checks` counts stop_page's
    // looks at whether the page answers, so that a look that a later one replaced decides
    // nothing.
    bool own_moves_stopped = false;
    unsigned answer_checks = 0;
    // From load_address until that load commits, fails, is stopped or its process ends: the
    // addresses of the load asked for, as the caller wrote it, as the engine names it and
    // where the website redirected it. The page it leaves still runs meanwhile, and a move that
    // page begins by itself (a timer's, a refresh's) would take the asked load's place; such a
    // move is refused (navigation_decisions.cpp). A document that commits at another address
    // came of a move that page had begun before: the asked load still comes after it.
    std::vector<std::string> asked_load;
    // The page a load leaves cancels that load as a move of its own begins, before the move is
    // asked about and refused: once both were seen, the asked load is made again, a few times
    // at most (repeat_cancelled_asked_load). A load that had not started yet is dropped without
    // a word, and is made again as soon as the move is refused.
    bool asked_load_started = false;
    bool asked_load_cancelled = false;
    bool own_move_refused = false;
    int asked_load_repeats = 0;
    bool is_asked_load(std::string_view address) const {
        return std::ranges::find(asked_load, address) != asked_load.end();
    }
    bool closed_by_user = false;
    // The window's close waits for its pages to finish what they save as they close.
    bool closing = false;
    // A window a page opened is shown once the page is ready to be shown: the size the
    // page asked for counts the window's chrome only while the window is still hidden.
    bool show_when_ready = false;
    // The web view's input hold: asked for and not yet begun (the view has not drawn a frame
    // since), and once begun, until when it drops the input that reaches it, on the clock of
    // the events' own times (the display server's milliseconds) and, for an event that
    // carries none, on g_get_monotonic_time.
    std::optional<std::chrono::milliseconds> input_hold_asked;
    std::optional<guint32> input_held_until_event_time;
    gint64 input_held_until = 0;
    // The primary button's press in the view while it is held (window_moves.h).
    std::optional<HeldPress> held_press;

    // The window this one is owned by (it stays in front of it and closes with it); empty
    // for a window of its own and for a pane.
    std::string owner_label;

    bool is_pane() const { return window == nullptr; }
    // What is shown, hidden and destroyed: the window, or the pane's own web view.
    GtkWidget* outer() const { return window != nullptr ? GTK_WIDGET(window) : GTK_WIDGET(web_view); }
};

struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
    GtkShell* owner = nullptr;
    std::unique_ptr<WebContexts> contexts;
    std::map<std::string, std::unique_ptr<View>, std::less<>> views;
    std::atomic<bool> exit_requested{false};
    std::atomic<int> exit_code{0};
    std::stop_source closing;
    bool loop_running = false;
    // Tasks posted to the main thread wait here, each run by one idle callback in turn,
    // so that the application's end can drop those that have not run.
    std::mutex posted_mutex;
    std::deque<std::function<void()>> posted;  // guarded by posted_mutex
    bool posting_ended = false;                // guarded by posted_mutex

    void run_next_posted() {
        std::function<void()> task;
        {
            std::lock_guard lock(posted_mutex);
            if (posted.empty())
                return;
            task = std::move(posted.front());
            posted.pop_front();
        }
        task();
    }

    View* find(std::string_view label) const {
        auto found = views.find(label);
        return found == views.end() ? nullptr : found->second.get();
    }

    View* find_by_web_view(GtkWidget* widget) const {
        for (const auto& [label, view] : views)
            if (GTK_WIDGET(view->web_view) == widget)
                return view.get();
        return nullptr;
    }

    // The views that show one of the app's own pages, in `window` (its own view and its
    // panes) or, with none, in every window.
    std::vector<WebKitWebView*> app_pages(const View* window) const {
        std::vector<WebKitWebView*> pages;
        for (const auto& [label, view] : views) {
            if (view->website_pane || !is_app_page_url(view->committed_url))
                continue;
            if (window == nullptr ||
                gtk_widget_get_toplevel(GTK_WIDGET(view->web_view)) == GTK_WIDGET(window->window))
                pages.push_back(view->web_view);
        }
        return pages;
    }

    void forget(View* view);
    bool other_window_shown(const View* view) const;
    void close_every_view();
    void close_when_pages_finished(View* window);
    void quit_when_pages_finished();
    void quit_loop();
    // Calls that reach a view after its shell has gone are refused as the router refuses
    // a call without an application.
    void deliver(InvokeCall& call) {
        if (owner == nullptr) {
            reject_command_not_found(call);
            return;
        }
        owner->route_call(call);
    }
};

// The address the engine gives the web view now; empty for none.
std::string view_uri(WebKitWebView* web_view);

// An address without its fragment: the page it names, wherever within it.
inline std::string_view without_fragment(std::string_view address) { return address.substr(0, address.find('#')); }

// Every load a view is asked for goes through here, so that a challenge that comes before
// the engine tells of the load's start is known as the load's (see `requested_address`).
void load_address(View* view, const std::string& address);
// Makes the asked load again once the page it leaves both cancelled it and had its own move
// refused (View::asked_load_cancelled, own_move_refused); past the repeats the page is left
// to go where it goes. Main thread.
void repeat_cancelled_asked_load(View* view);

// Tells the view's observer of a failed load: the main document's failure once per load.
void report_load_failure(View* view, PageLoadFailure failure);

}  // namespace tovik::platform::shell::gtk
