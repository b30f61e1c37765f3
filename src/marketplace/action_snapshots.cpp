/*
 * Compares the actions captured for a run with what its release grants, stopping at the first one
 * that does not fit. For each snapshot, check_run_action_snapshots confirms that type and settings
 * exist and parse, then applies the grant if there is one, and last checks the websites. A call to
 * another task must also match a member of the signed bundle exactly. Without a grant, the type,
 * capability and bundle checks are skipped, but the website check still runs.
 */
#include "marketplace/action_snapshots.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "marketplace/installation_records.h"
#include "records/workers/step_type.h"
#include "steps/callable_configuration.h"
#include "store/row_readers/run_row_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "task_calls/websites/website_permissions.h"

namespace tovik::marketplace {
namespace {

// The grant must hold both the step type and the capability that type maps to; a listed type whose
// capability is absent is refused with the same text.
Result<> check_one_permitted(const records::Grant& grant, std::string_view step_type) {
    if (!grant.action_types.contains(std::string(step_type)) ||
        !grant.capabilities.contains(std::string(task_calls::release_capability_for_step_type(step_type))))
        return fail("This Worker’s signed release does not permit " + std::string(step_type) +
                    ". Review its original actions before running it.");
    return {};
}

}  // namespace

Result<> check_child_version_in_signed_bundle(store::Database& connection, std::string_view parent_worker_id,
                                              std::string_view payload_digest, const records::CallConfiguration& call) {
    // All five values must match within one row, so the right task and version with a different
    // digest counts as not installed.
    bool installed = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM marketplace_signed_bundle_members WHERE parent_worker_id=?1 AND "
        "package_digest=?2 AND child_task=?3 AND child_version=?4 AND child_digest=?5)",
        parent_worker_id, payload_digest, call.target.task_id, call.target.version_id, call.target.digest));
    if (!installed)
        return fail("This parent can call only the exact child versions installed with its signed release.");
    return {};
}

Result<> check_action_permitted_by_release(const records::Grant& grant, std::string_view step_type,
                                           const nlohmann::json& settings) {
    // The group's own type is checked before its contents, so a grant that lists the body actions
    // but not repeat_items still refuses the step.
    TRY(check_one_permitted(grant, step_type));
    if (step_type != records::step_types::repeat_items)
        return {};
    auto body = settings.is_object() ? settings.find("bodySteps") : settings.end();
    // The order of these tests matters: body is dereferenced only after settings is known to be an
    // object that has the key. An empty array is accepted, as it contains no action to check.
    if (!settings.is_object() || body == settings.end() || !body->is_array())
        return fail("A repeated group is missing its actions.");
    for (const nlohmann::json& step : *body) {
        auto type = step.is_object() ? step.find("stepType") : step.end();
        if (!step.is_object() || type == step.end() || !type->is_string())
            return fail("A repeated action is missing its type.");
        TRY(check_one_permitted(grant, type->get_ref<const std::string&>()));
    }
    return {};
}

Result<> check_run_action_snapshots(store::Database& connection, std::string_view run_id,
                                    const std::set<std::string>& allowed_origins,
                                    const std::optional<records::Grant>& grant, std::string_view payload_digest) {
    // One row past the limit reveals a run that has too many.
    std::vector<store::ActionSnapshot> snapshots =
        TRY(store::select_run_action_snapshots(connection, run_id, k_most_action_snapshots + 1));
    // An empty result is refused explicitly, because the loop below would otherwise pass a run for
    // which nothing had been checked. Exactly 10,000 snapshots pass; a 10,001st row fails the run.
    if (snapshots.empty() || snapshots.size() > k_most_action_snapshots)
        return fail("The signed run needs a bounded immutable action snapshot before admission.");
    // Looked up at the first call_task snapshot and reused for later ones, so a run without calls
    // does not make the query.
    std::optional<std::string> parent_worker;
    for (const auto& [step_type, settings_text] : snapshots) {
        if (!step_type)
            return fail("This older run is missing its action-type snapshot. Start a fresh reviewed run.");
        if (!settings_text)
            return fail("This older run is missing its action settings. Start a fresh reviewed run.");
        nlohmann::json settings = tovik::json::parse_or_discarded(*settings_text);
        if (settings.is_discarded())
            return fail("The run's action settings are unreadable.");
        if (grant) {
            TRY(check_action_permitted_by_release(*grant, *step_type, settings));
            if (*step_type == records::step_types::call_task) {
                if (!parent_worker)
                    parent_worker = TRY(load_run_worker_id(connection, run_id));
                // The settings must form a valid call configuration before its target can be
                // compared with the bundle.
                records::CallConfiguration call = TRY(steps::check_callable_configuration(settings));
                TRY(check_child_version_in_signed_bundle(connection, *parent_worker, payload_digest, call));
            }
        }
        // Stands outside the grant block on purpose of control flow: the allowed origins apply to
        // each snapshot, with or without a grant.
        TRY(task_calls::check_step_websites(allowed_origins, *step_type, settings));
    }
    return {};
}

}  // namespace tovik::marketplace
