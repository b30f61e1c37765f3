#include "platform/shell/gtk/web_process_end.h"

#include "platform/shell/gtk/page_messages.h"
#include "platform/shell/gtk/script_messages.h"

namespace tovik::platform::shell::gtk {

namespace {

PageProcessEnd process_end_of(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return PageProcessEnd::out_of_memory;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return PageProcessEnd::ended_by_tovik;
    case WEBKIT_WEB_PROCESS_CRASHED: break;
    }
    return PageProcessEnd::crashed;
}

// The page went with its process: no load is under way any more, the messages that waited
// for its bytes to be looked at have no page to answer, and the observer is told at once,
// whatever it was told of the page's load before. The program's end kills the processes that
// outlive it (web_engine_processes.h), which is no page's end.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (view->shell->closing.stop_requested())
        return;
    // A load under way names the page it was bringing; otherwise the page the view held.
    std::string address =
        view->navigation_pending || view->main_answer_pending ? view_uri(view->web_view) : view->committed_url;
    drop_held_messages(view);
    ++view->body_check;
    view->messages_held = false;
    view->navigation_pending = false;
    view->main_answer_pending = false;
    view->requested_address.reset();
    view->asked_load.clear();
    view->challenge_before_start.reset();
    view->load_failure_reported = true;
    view->load_failure_observer(PageLoadFailure{.url = std::move(address),
                                                .cause = LoadFailureCause::page_process_ended,
                                                .process_end = process_end_of(reason)});
}

}  // namespace

void connect_web_process_end(View* view) {
    if (view->website_pane && view->load_failure_observer)
        g_signal_connect(view->web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), view);
}

void stop_view_page(View* view, LoadUnderWay load) {
    if (load == LoadUnderWay::stopped) {
        webkit_web_view_stop_loading(view->web_view);
        view->navigation_pending = false;
        view->asked_load.clear();
    }
    view->own_moves_stopped = true;
    // A page whose script never ends, or that took all its memory, answers no script: its
    // process would keep a core, or the memory, until the program ends. The look is a script
    // of no effect; the answer of the last look alone counts.
    const unsigned check = ++view->answer_checks;
    struct Look {
        std::weak_ptr<GtkShell::Impl> shell;
        std::string label;
        unsigned check = 0;
        bool answered = false;
    };
    auto look = std::make_shared<Look>(Look{view->shell->weak_from_this(), view->label, check});
    const char* nothing = "0";
    webkit_web_view_evaluate_javascript(
        view->web_view, nothing, -1, view->website_pane ? k_bridge_world : nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Look>> kept(static_cast<std::shared_ptr<Look>*>(data));
            // Any answer counts, a failure too: the process is there to give it.
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                g_object_unref(value);
            (*kept)->answered = true;
        },
        new std::shared_ptr<Look>(look));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, k_page_answer_limit_ms,
        [](gpointer data) -> gboolean {
            const Look& look = **static_cast<std::shared_ptr<Look>*>(data);
            auto shell = look.shell.lock();
            View* stopped = shell ? shell->find(look.label) : nullptr;
            if (!look.answered && stopped != nullptr && stopped->answer_checks == look.check &&
                stopped->own_moves_stopped && !shell->closing.stop_requested())
                webkit_web_view_terminate_web_process(stopped->web_view);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Look>(look), [](gpointer data) { delete static_cast<std::shared_ptr<Look>*>(data); });
}

}  // namespace tovik::platform::shell::gtk
