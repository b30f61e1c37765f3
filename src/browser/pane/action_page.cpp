#include "browser/pane/action_page.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "browser/pane/pane_operations.h"
#include "ipc/window_labels.h"
#include "json/parse.h"
#include "json/writer.h"
#include "platform/shell/shell.h"

namespace tovik::browser {

namespace {

// A description is one synchronous read of the page; the budget only keeps a stuck main
// loop from holding the run.
constexpr std::chrono::seconds k_read_budget{10};

// The page's own description when it is one, else the address alone: a page whose bridge is
// not ready (or that answers nothing readable) still names where the action would be made.
std::string page_from_answer(const Result<std::string>& answer, const std::string& url) {
    if (answer) {
        if (auto page = json::parse(*answer); page && page->is_object()) {
            auto address = page->find("url");
            if (address != page->end() && address->is_string()) {
                nlohmann::json kept = {{"url", *address}, {"element", nullptr}, {"kind", nullptr}};
                auto element = page->find("element");
                auto kind = page->find("kind");
                if (element != page->end() && element->is_string() && kind != page->end() && kind->is_string()) {
                    kept["element"] = *element;
                    kept["kind"] = *kind;
                }
                return json::to_text(kept);
            }
        }
    }
    return json::to_text(nlohmann::json{{"url", url}, {"element", nullptr}, {"kind", nullptr}});
}

}  // namespace

Result<std::optional<std::string>> read_action_page(const platform::shell::AppHandle& app, std::string_view profile_id,
                                                    const nlohmann::json& settings) {
    const std::string label = ipc::focused_site_label(profile_id);
    // The settings go in as compact JSON, which is a valid JavaScript expression.
    const std::string script =
        "(() => { const describe = window.__tovikDescribeAction; return typeof describe === 'function' ? "
        "describe(" + json::to_text(settings) + ") : ''; })()";
    const std::string answer = TRY(run_pane_text_operation(
        app, std::chrono::steady_clock::now() + k_read_budget, [app, label, script](PaneCompletion<std::string> done) {
            auto& shell = app.shell();
            auto url = shell.find_window(label) ? shell.current_url(label) : std::nullopt;
            if (!url)
                return done(std::string());
            shell.evaluate_script_for_text(label, script, [done, url = *url](Result<std::string> described) {
                done(page_from_answer(described, url));
            });
        }));
    if (answer.empty())
        return std::optional<std::string>{};
    return std::optional<std::string>(answer);
}

}  // namespace tovik::browser
