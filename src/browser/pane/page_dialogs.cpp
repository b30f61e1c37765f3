/*
 * Gathers the dialogs of each profile's page in one map under one mutex as they come, and sorts
 * them by kind only when they are taken. Taking them all drops the profile's entry, while taking
 * the requests alone leaves the rest for a later take. The functions that add to a step's output
 * work on their arguments and touch no shared state.
 */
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

// The limit counts dialogs of every kind together, so twenty confirms leave no place for an alert,
// which is then only counted.
struct NotedDialogs {
    std::vector<platform::shell::ScriptDialog> kept;
    std::size_t alerts_left_out = 0;  // alerts past the kept ones, counted so the output can say so
};

std::mutex g_dialogs_mutex;
// The transparent comparison lets a lookup use the string_view as it is, without building a
// string.
std::map<std::string, NotedDialogs, std::less<>> g_dialogs;  // guarded by g_dialogs_mutex

// Whatever is neither a file chooser nor a confirm gets the prompt's wording, so alerts and
// requests must be sorted out before the call.
std::string refusal_sentence(const platform::shell::ScriptDialog& dialog) {
    const std::string message = support::website_words(dialog.message);
    std::string asked;
    if (dialog.kind == ScriptDialogKind::file_chooser)
        asked = "asked for a file to be chosen";
    else if (dialog.kind == ScriptDialogKind::confirm)
        asked = message.empty() ? "asked for a confirmation" : "asked " + support::curly_quoted(message);
    else
        asked = message.empty() ? "asked for an answer" : "asked for an answer to " + support::curly_quoted(message);
    return "The page " + asked +
           " and Tovik answered Cancel, as it answers every page's own dialog, so the page did not go on with this "
           "step's action.";
}

// A print and a permission leave the page's script going on, as after Cancel.
bool is_request(ScriptDialogKind kind) {
    return kind == ScriptDialogKind::print || kind == ScriptDialogKind::permission;
}

// A permission is named by its message, a print by the fixed word.
std::string request_name(const platform::shell::ScriptDialog& dialog) {
    return dialog.kind == ScriptDialogKind::print ? std::string("print") : support::website_words(dialog.message);
}

// `output_json`, a JSON object's text, with `name`: the texts, after its own members; none
// when there are no texts.
std::optional<std::string> with_member(const std::optional<std::string>& output_json, std::string_view name,
                                       const std::vector<std::string>& texts) {
    if (texts.empty())
        return output_json;
    return with_output_member(output_json, name, nlohmann::json(texts));
}

}  // namespace

void note_page_dialog(std::string_view profile_id, const platform::shell::ScriptDialog& dialog) {
    std::lock_guard lock(g_dialogs_mutex);
    auto& noted = g_dialogs[std::string(profile_id)];
    // With twenty kept, the next alert adds one to the count, while a dialog of another kind
    // leaves no trace.
    if (noted.kept.size() < k_kept_dialogs)
        noted.kept.push_back(dialog);
    else if (dialog.kind == ScriptDialogKind::alert)
        ++noted.alerts_left_out;
}

void forget_page_dialogs(std::string_view profile_id) {
    std::lock_guard lock(g_dialogs_mutex);
    if (auto found = g_dialogs.find(profile_id); found != g_dialogs.end())
        g_dialogs.erase(found);
}

PageDialogs take_page_dialogs(std::string_view profile_id) {
    NotedDialogs noted;
    {
        // The lock covers only the move out of the map; the sentences are built after it, so a
        // dialog arriving meanwhile is not held up.
        std::lock_guard lock(g_dialogs_mutex);
        if (auto found = g_dialogs.find(profile_id); found != g_dialogs.end()) {
            noted = std::move(found->second);
            g_dialogs.erase(found);
        }
    }
    PageDialogs dialogs{.alerts_left_out = noted.alerts_left_out};
    for (const auto& dialog : noted.kept) {
        if (dialog.kind == ScriptDialogKind::alert)
            dialogs.alerts.push_back(support::website_words(dialog.message));
        else if (is_request(dialog.kind))
            dialogs.requests.push_back(request_name(dialog));
        // A new test, not a further else: a confirm gives both a question and, if it is the first,
        // the refusal. A file chooser gives a refusal alone.
        if (dialog.kind == ScriptDialogKind::confirm || dialog.kind == ScriptDialogKind::prompt)
            dialogs.questions.push_back(support::website_words(dialog.message));
        if (dialog.kind != ScriptDialogKind::alert && !is_request(dialog.kind) && !dialogs.refusal)
            dialogs.refusal = refusal_sentence(dialog);
    }
    return dialogs;
}

std::vector<std::string> take_page_requests(std::string_view profile_id) {
    std::vector<std::string> requests;
    std::lock_guard lock(g_dialogs_mutex);
    auto found = g_dialogs.find(profile_id);
    if (found == g_dialogs.end())
        return requests;
    // The entry is edited in place, so the lock is held to the end.
    auto& noted = found->second.kept;
    for (const auto& dialog : noted)
        if (is_request(dialog.kind))
            requests.push_back(request_name(dialog));
    // Dropping the requests keeps the others in order and frees their places under the limit; the
    // count of alerts left out stays.
    std::erase_if(noted, [](const platform::shell::ScriptDialog& dialog) { return is_request(dialog.kind); });
    return requests;
}

std::optional<std::string> with_page_requests(const std::optional<std::string>& output_json,
                                              const std::vector<std::string>& requests) {
    return with_member(output_json, "pageRequests", requests);
}

std::optional<std::string> with_page_questions(const std::optional<std::string>& output_json,
                                               const std::vector<std::string>& questions) {
    return with_member(output_json, "pageQuestions", questions);
}

std::optional<std::string> with_page_alerts(const std::optional<std::string>& output_json,
                                            const std::vector<std::string>& alerts, std::size_t alerts_left_out) {
    std::optional<std::string> with = with_member(output_json, "pageAlerts", alerts);
    // An unchanged text got no "pageAlerts" member, so the count has nothing to follow.
    if (alerts_left_out == 0 || with == output_json)
        return with;
    // Goes in before the closing brace, which must be the last character; the leading comma is
    // right because "pageAlerts" stands before it. With 3 left out, {"pageAlerts":["Hi"]} becomes
    // {"pageAlerts":["Hi"],"pageAlertsLeftOut":3}.
    with->insert(with->size() - 1, ",\"pageAlertsLeftOut\":" + std::to_string(alerts_left_out));
    return with;
}

}  // namespace tovik::browser
