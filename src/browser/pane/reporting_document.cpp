#include "browser/pane/reporting_document.h"

#include <chrono>
#include <string>
#include <string_view>

#include "browser/pane/page_load_state.h"
#include "browser/pane/pane_operations.h"
#include "platform/shell/shell.h"

namespace tovik::browser {

namespace {

// A page that reported its load answers a script at once; a process that does not answer
// within this leaves the report as it stands.
constexpr std::chrono::seconds k_answer_wait{5};

// Run in the bridge's world of the pane: "document:" and the id its bridge gave the document
// the pane holds ("document:" alone for a page without a bridge).
constexpr const char* k_question =
    "'document:' + (typeof window.__tovikDocumentId === 'string' ? window.__tovikDocumentId : '')";
constexpr std::string_view k_answer_prefix = "document:";
constexpr std::string_view k_replaced = "replaced";

}  // namespace

bool reported_document_left(const platform::shell::AppHandle& app, const PageReport& report) {
    if (!app.valid())
        return false;
    auto verdict = run_pane_text_operation(
        app, std::chrono::steady_clock::now() + k_answer_wait,
        [app, report](PaneCompletion<std::string> done) {
            app.shell().evaluate_script_for_text(
                report.webview_label, k_question,
                [report, done = std::move(done)](Result<std::string> answer) {
                    // The load state is read here, on the main thread, as the answer comes: what
                    // the process told before it is noted, and nothing it told after yet.
                    const bool named = answer && answer->starts_with(k_answer_prefix);
                    const bool other = named && answer->substr(k_answer_prefix.size()) != report.document_id;
                    const bool moving = named && (newer_load_under_way(report.profile_id) ||
                                                  navigation_asked_under_way(report.profile_id, report.url));
                    done(std::string(other || moving ? k_replaced : ""));
                });
        });
    return verdict && *verdict == k_replaced;
}

}  // namespace tovik::browser
