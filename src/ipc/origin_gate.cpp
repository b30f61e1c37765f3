/*
 * Decides whether a call from a page may reach the command table. command_origin_verdict first
 * drops calls whose page address or body has the wrong shape, then takes one of three paths: a
 * website's report, chosen by the command's name, then the workspace page, chosen by its label,
 * and last the browser-controls page, which is held to a list of commands with a rule for each.
 * Each path compares the web view's label, and a call that fits none is refused.
 * check_command_origin acts on the verdict; the tables are constant, so calls share no changing
 * state here.
 */
#include "ipc/origin_gate.h"

#include <array>

#include <nlohmann/json.hpp>

#include "ipc/command_table.h"
#include "ipc/window_labels.h"

namespace tovik::ipc {

namespace {

struct PageReport {
    std::string_view command;
    std::string_view profile_pointer;
};

// The six reports a controlled website's injected script sends; each names its profile.
constexpr std::array<PageReport, 6> page_reports = {{
    {"complete_live_step", "/input/profileId"},
    {"focused_page_loaded", "/profileId"},
    {"focused_picker_ready", "/profileId"},
    {"focused_element_selected", "/profileId"},
    {"focused_navigation_context", "/profileId"},
    {"focused_element_selection_cancelled", "/profileId"},
}};

enum class Rule {
    none,
    profile,                 // "/profileId" names the profile
    input_profile,           // "/input/profileId" names the profile
    profile_and_worker,      // "/profileId" the profile and "/workerId" the worker
    return_to_tovik,         // the profile, and each present worker id names the worker
    id_worker,               // "/id" names the worker
    worker,                  // "/workerId" names the worker
    input_worker,            // "/input/workerId" names the worker
};

// One row of the list below, whose stated length has to match its rows: a row too few would leave
// an empty command with Rule::none, the enum's zero value.
struct AllowedCommand {
    std::string_view command;
    Rule rule;
};

// What the browser-controls page of a profile may call, each only for its own profile
// or worker.
constexpr std::array<AllowedCommand, 21> browser_controls_commands = {{
    {"list_browser_profiles", Rule::none},
    {"sync_focused_browser", Rule::profile},
    {"navigate_focused_browser", Rule::profile},
    {"focused_browser_action", Rule::profile},
    {"begin_element_selection", Rule::profile},
    {"cancel_element_selection", Rule::profile},
    {"set_focused_site_visible", Rule::profile},
    {"control_live_run", Rule::profile},
    {"open_task_call_run", Rule::profile},
    {"read_browser_action_review", Rule::profile},
    {"repair_picked_step", Rule::input_profile},
    {"recover_source_read", Rule::profile_and_worker},
    {"return_to_tovik", Rule::return_to_tovik},
    {"get_worker", Rule::id_worker},
    {"start_live_worker", Rule::id_worker},
    {"add_picked_step", Rule::worker},
    {"use_page_for_worker", Rule::worker},
    {"get_tailored_resume", Rule::worker},
    {"get_tailored_cover_letter", Rule::worker},
    {"get_guided_application_materials", Rule::worker},
    {"update_guided_application", Rule::input_worker},
}};

// Resolves a JSON pointer made of plain member names ("/input/profileId"); a null body,
// a missing member or a step through a non-object finds nothing.
const nlohmann::json* resolve_pointer(const nlohmann::json& body, std::string_view pointer) {
    const nlohmann::json* current = &body;
    // For "/input/profileId" the first round takes the name "input" and leaves "/profileId", the
    // second takes "profileId" and leaves nothing. An empty pointer resolves to the body itself.
    while (!pointer.empty()) {
        pointer.remove_prefix(1);  // the leading "/"
        size_t end = pointer.find('/');
        std::string_view name = pointer.substr(0, end);
        pointer = end == std::string_view::npos ? std::string_view{} : pointer.substr(end);
        if (!current->is_object())
            return nullptr;
        auto found = current->find(name);
        if (found == current->end())
            return nullptr;
        current = &*found;
    }
    return current;
}

bool names_profile(const nlohmann::json& body, std::string_view pointer, std::string_view profile) {
    const nlohmann::json* value = resolve_pointer(body, pointer);
    // An empty id names no profile: without this check an empty `profile` would match an empty
    // string in the body.
    return value && value->is_string() && !value->get_ref<const std::string&>().empty() &&
           value->get_ref<const std::string&>() == profile;
}

bool names_worker(const nlohmann::json& body, std::string_view pointer, std::string_view worker) {
    // A controls page may have no worker; its empty worker id then matches nothing, not even an
    // empty string in the body.
    if (worker.empty())
        return false;
    const nlohmann::json* value = resolve_pointer(body, pointer);
    return value && value->is_string() && value->get_ref<const std::string&>() == worker;
}

// A worker id that is absent or null is fine; any other value must name the worker.
bool absent_or_names_worker(const nlohmann::json& body, std::string_view pointer,
                            std::string_view worker) {
    const nlohmann::json* value = resolve_pointer(body, pointer);
    // With an empty `worker`, only an absent or null id passes.
    return !value || value->is_null() || names_worker(body, pointer, worker);
}

const PageReport* find_page_report(std::string_view command) {
    for (const auto& report : page_reports)
        if (report.command == command)
            return &report;
    return nullptr;
}

}  // namespace

bool is_app_page_origin(const support::Url& url) {
    if (url.has_credentials() || url.port_number())
        return false;
    return url.scheme() == "tovik" && url.hostname() == "localhost";
}

std::optional<std::string> read_page_query_value(const support::Url& url, std::string_view name) {
    // Repeats count even when their values are equal. A parameter that is present but empty gives
    // an empty string, not nothing, and the verdict relies on that for a page without a worker.
    std::optional<std::string> found;
    for (auto& pair : url.search_params()) {
        if (pair.name != name)
            continue;
        if (found)
            return std::nullopt;  // a repeated parameter is never trusted
        found = std::move(pair.value);
    }
    return found;
}

bool focused_shell_command_allowed(std::string_view command, const nlohmann::json& body,
                                   std::string_view profile, std::string_view worker) {
    for (const auto& allowed : browser_controls_commands) {
        if (allowed.command != command)
            continue;
        // Each case returns, so the command's first row decides. A Rule without a case here would
        // fall out of the switch and end in the refusal below.
        switch (allowed.rule) {
        case Rule::none: return true;
        case Rule::profile: return names_profile(body, "/profileId", profile);
        case Rule::input_profile: return names_profile(body, "/input/profileId", profile);
        case Rule::profile_and_worker:
            return names_profile(body, "/profileId", profile) &&
                   names_worker(body, "/workerId", worker);
        case Rule::return_to_tovik:
            return names_profile(body, "/profileId", profile) &&
                   absent_or_names_worker(body, "/draftWorkerId", worker) &&
                   absent_or_names_worker(body, "/workerId", worker);
        case Rule::id_worker: return names_worker(body, "/id", worker);
        case Rule::worker: return names_worker(body, "/workerId", worker);
        case Rule::input_worker: return names_worker(body, "/input/workerId", worker);
        }
    }
    return false;
}

OriginVerdict command_origin_verdict(const platform::shell::InvokeCall& call) {
    constexpr OriginVerdict refused = OriginVerdict::refused;
    if (!call.page_url)
        return refused;
    auto url = support::Url::parse(*call.page_url);
    if (!url)
        return refused;
    if (call.body.is_raw())
        return refused;
    const nlohmann::json& body = call.body.json();
    // A null body goes on: list_browser_profiles passes with it, while a rule that has to find an
    // id refuses it.
    if (!body.is_object() && !body.is_null())
        return refused;

    // The command's name is looked at before the label, so the workspace page, whose address is
    // not an http or https one, cannot send a report either.
    if (const PageReport* report = find_page_report(call.command)) {
        if (url->scheme() != "http" && url->scheme() != "https")
            return refused;
        const nlohmann::json* profile = resolve_pointer(body, report->profile_pointer);
        if (!profile || !profile->is_string() || profile->get_ref<const std::string&>().empty())
            return refused;
        // The label is worked out from the profile the body names, so a website that names another
        // profile is compared with that profile's label instead of its own.
        if (focused_site_label(profile->get_ref<const std::string&>()) != call.webview_label)
            return refused;
        return OriginVerdict::allowed;
    }

    // For this page the command's name and arguments are not judged; an unknown name is left to
    // the dispatcher.
    if (call.webview_label == workspace_window_label) {
        if (!is_app_page_origin(*url) || url->pathname() != "/index.html")
            return refused;
        return OriginVerdict::allowed;
    }

    if (!is_app_page_origin(*url) || url->pathname() != "/src/browser.html")
        return refused;
    auto profile = read_page_query_value(*url, "profile");
    auto worker = read_page_query_value(*url, "worker");
    // `worker` has to be present but may be empty, as in "?profile=p1&worker="; `profile` may be
    // neither missing nor empty.
    if (!profile || !worker || profile->empty())
        return refused;
    // Ties the profile in the address to the calling web view, so that the checks on the body
    // below compare with this view's own profile.
    if (call.webview_label != focused_shell_label(*profile))
        return refused;
    if (!focused_shell_command_allowed(call.command, body, *profile, *worker))
        return refused;
    return OriginVerdict::allowed;
}

bool check_command_origin(platform::shell::InvokeCall& call, const CommandTable& table) {
    if (command_origin_verdict(call) == OriginVerdict::refused) {
        call.responder.reject_with_text(refusal_text);
        return true;
    }
    return table.dispatch_command(call);
}

}  // namespace tovik::ipc
