/*
 * Checks the website settings of a list of actions and gathers the origins and capabilities that
 * the enabled ones use. Each action is expanded into itself plus, for a repeated group, its body
 * steps, and every entry passes the same checks. Pinned pages are compared with the used origins
 * only after the whole list has been read.
 */
#include "task_calls/websites/pinned_sources.h"

#include <set>

#include <nlohmann/json.hpp>

#include "browser/websites/website_origins.h"
#include "json/value_helpers.h"
#include "records/workers/step_type.h"
#include "task_calls/websites/website_permissions.h"

namespace tovik::task_calls {
namespace {

// Borrows from the action and its settings, which must outlive the entry.
struct Entry {
    std::string_view step_type;
    const nlohmann::json* settings;
};

// Only the JSON value true counts; the text "true", the number 1 or an absent member does not.
bool is_pinned(const nlohmann::json& settings) {
    return json::member_or_null(settings, "matchSourceFragment") == true;
}

// The action itself and, for a repeated group, each of its body steps. The group's
// settings check has already made sure each body step carries a text `stepType`.
std::vector<Entry> entries_of(const SourceAction& action) {
    std::vector<Entry> entries{{action.step_type, action.settings}};
    if (action.step_type != records::step_types::repeat_items)
        return entries;
    const nlohmann::json& body_steps = json::member_or_null(*action.settings, "bodySteps");
    if (!body_steps.is_array())
        return entries;
    for (const nlohmann::json& step : body_steps) {
        const nlohmann::json& type = json::member_or_null(step, "stepType");
        // A type that is not text becomes an empty view, so a pinned step of that kind is refused
        // as no page reader.
        entries.push_back({type.is_string() ? std::string_view(type.get_ref<const std::string&>()) : std::string_view(),
                           &json::member_or_null(step, "config")});
    }
    return entries;
}

}  // namespace

Result<SourcesUsed> validate_pinned_sources(std::span<const SourceAction> actions) {
    // Stands in for absent settings, so that the dereferences below always have a value to read.
    static const nlohmann::json null_value;
    std::set<std::string> origins_used;
    std::set<std::string> capabilities_used;
    std::set<std::string> pinned_origins;
    for (const SourceAction& given : actions) {
        SourceAction action = given;
        if (!action.settings)
            action.settings = &null_value;
        const bool repeated = action.step_type == records::step_types::repeat_items;
        // Stays empty for an action that is not a repeated group; body steps are checked against
        // their group's set.
        std::set<std::string> allowed;
        if (repeated) {
            allowed = TRY(browser::read_allowed_website_origins(*action.settings));
            TRY(check_repeat_group_shareable(*action.settings));
            // A disabled action still has to pass the checks, but adds nothing to the results.
            if (action.enabled)
                origins_used.insert(allowed.begin(), allowed.end());
        }
        const ItemAddresses bindings = repeated ? ItemAddresses::allowed : ItemAddresses::refused;
        for (const Entry& entry : entries_of(action)) {
            std::set<std::string> origins = TRY(collect_repeated_website_origins(*entry.settings, allowed, bindings));
            if (is_pinned(*entry.settings)) {
                if (entry.step_type != records::step_types::extract_text &&
                    entry.step_type != records::step_types::extract_links)
                    return fail("Only page readers support a pinned source.");
                std::set<std::string> pinned = TRY(check_pinned_source_page(*entry.settings, allowed, bindings));
                if (action.enabled)
                    pinned_origins.insert(pinned.begin(), pinned.end());
            }
            if (action.enabled) {
                origins_used.insert(origins.begin(), origins.end());
                capabilities_used.emplace(release_capability_for_step_type(entry.step_type));
            }
        }
    }
    // This waits until the loop is done because a later action may supply the origin: if the first
    // action pins a page on a website that only the third one uses, the plan still passes.
    for (const std::string& origin : pinned_origins)
        if (!origins_used.contains(origin))
            return fail("The pinned source page must belong to a website this release already uses.");
    // The sets drop duplicates and give ascending order, so the result does not depend on the
    // order of the actions.
    return SourcesUsed{{origins_used.begin(), origins_used.end()}, {capabilities_used.begin(), capabilities_used.end()}};
}

}  // namespace tovik::task_calls
