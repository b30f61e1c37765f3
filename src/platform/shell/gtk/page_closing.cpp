#include "platform/shell/gtk/page_closing.h"

#include <memory>

namespace tovik::platform::shell::gtk {

namespace {

// Runs in the page's own world and settles once the page's closing work has: the bridge
// keeps that work behind window.__tovikFinishClosing. A page without it has none.
constexpr const char* k_closing_script =
    "const finish = window.__tovikFinishClosing;"
    "if (typeof finish === 'function') await finish();"
    "return true;";

// One close waiting for its pages. `then` runs once, by the last answer or by the timer.
struct ClosingRound {
    int waiting = 0;
    guint timer = 0;
    std::function<void()> then;

    void finish() {
        if (!then)
            return;
        if (timer != 0)
            g_source_remove(timer);
        timer = 0;
        auto run = std::move(then);
        then = nullptr;
        run();
    }
};

using RoundHandle = std::shared_ptr<ClosingRound>;

void on_page_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RoundHandle> round(static_cast<RoundHandle*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr)
        g_object_unref(value);
    if (error != nullptr)
        g_error_free(error);  // a page that failed or went has nothing more to finish  // a page that failed or went has nothing more to finish
    if (--(*round)->waiting == 0)
        (*round)->finish();
}

}  // namespace

void finish_page_closing(const std::vector<WebKitWebView*>& web_views, std::chrono::milliseconds limit,
                         std::function<void()> then) {
    if (web_views.empty()) {
        then();
        return;
    }
    auto round = std::make_shared<ClosingRound>();
    round->then = std::move(then);
    round->waiting = static_cast<int>(web_views.size());
    round->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        [](gpointer data) -> gboolean {
            auto& waiting = *static_cast<RoundHandle*>(data);
            waiting->timer = 0;  // the source ends with this call
            waiting->finish();
            return G_SOURCE_REMOVE;
        },
        new RoundHandle(round), [](gpointer data) { delete static_cast<RoundHandle*>(data); });
    for (WebKitWebView* web_view : web_views)
        webkit_web_view_call_async_javascript_function(web_view, k_closing_script, -1, nullptr, nullptr, nullptr,
                                                       nullptr, on_page_answered, new RoundHandle(round));
}

}  // namespace tovik::platform::shell::gtk
