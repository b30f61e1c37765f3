#include "browser/pane/page_dialogs.h"

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "browser/pane/step_output.h"
#include "support/text.h"
#include "support/website_words.h"

namespace tovik::browser {

namespace {

using platform::shell::ScriptDialogKind;

// A page that opens dialogs in a loop keeps only this many for its step.
constexpr std::size_t k_kept_dialogs = 20;

std::mutex g_dialogs_mutex;
std::map<std::string, std::vector<platform::shell::ScriptDialog>, std::less<>> g_dialogs;  // guarded by g_dialogs_mutex

std::string refusal_sentence(const platform::shell::ScriptDialog& dialog) {
    const std::string message = support::website_words(dialog.message);
    std::string asked;
    if (dialog.kind == ScriptDialogKind::confirm)
        asked = message.empty() ? "asked for a confirmation" : "asked " + support::curly_quoted(message);
    else
        asked = message.empty() ? "asked for an answer" : "asked for an answer to " + support::curly_quoted(message);
    return "The page " + asked +
           " and Tovik answered Cancel, as it answers every page's own dialog, so the page did not go on with this "
           "step's action.";
}

}  // namespace

void note_page_dialog(std::string_view profile_id, const platform::shell::ScriptDialog& dialog) {
    std::lock_guard lock(g_dialogs_mutex);
    auto& noted = g_dialogs[std::string(profile_id)];
    if (noted.size() < k_kept_dialogs)
        noted.push_back(dialog);
}

void forget_page_dialogs(std::string_view profile_id) {
    std::lock_guard lock(g_dialogs_mutex);
    if (auto found = g_dialogs.find(profile_id); found != g_dialogs.end())
        g_dialogs.erase(found);
}

PageDialogs take_page_dialogs(std::string_view profile_id) {
    std::vector<platform::shell::ScriptDialog> noted;
    {
        std::lock_guard lock(g_dialogs_mutex);
        if (auto found = g_dialogs.find(profile_id); found != g_dialogs.end()) {
            noted = std::move(found->second);
            g_dialogs.erase(found);
        }
    }
    PageDialogs dialogs;
    for (const auto& dialog : noted) {
        if (dialog.kind == ScriptDialogKind::alert)
            dialogs.alerts.push_back(support::website_words(dialog.message));
        else if (!dialogs.refusal)
            dialogs.refusal = refusal_sentence(dialog);
    }
    return dialogs;
}

std::optional<std::string> with_page_alerts(const std::optional<std::string>& output_json,
                                            const std::vector<std::string>& alerts) {
    if (alerts.empty())
        return output_json;
    return with_output_member(output_json, "pageAlerts", nlohmann::json(alerts));
}

}  // namespace tovik::browser
