/*
 * Compares an applied plan with the worker's action rows in three passes. The first indexes the
 * actions by id and rejects unclear identities, owners or positions; the second walks the plan
 * steps, claims their actions and compares kind, enabled state and settings; the third finds
 * enabled actions that no step claimed and compares running order. The settings comparison builds
 * what the action should hold from the step and requires equality, so the allowed action types and
 * the extract defaults below decide what counts as agreement. Nothing is changed, and the first
 * disagreement ends the check.
 */
#include "workers/plans/action_identities.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_target.h"
#include "browser/pane/collection_settings.h"
#include "items/live/website_monitor_settings.h"
#include "json/parse.h"
#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/step_type_table.h"
#include "support/text.h"
#include "workers/editor/custom_nodes.h"

namespace tovik::workers {

namespace {

// Custom actions are added here because the shared type table treats them apart; the single-action
// rules on count and enabled state cover them as well.
bool owns_exactly_one_action(std::string_view display_type) {
    return display_type == records::step_types::custom_action || is_single_action_step_type(display_type);
}

// Decides by the step's display type which action types it may own. A custom action names its one
// type in `functionType`, so a missing or non-text value allows none. Display types outside this
// list fall through to false, which refuses a step only if it owns an action, since the check runs
// once per owned action.
bool action_type_allowed(const records::ResponsibilityPlanStep& step, std::string_view action_type) {
    auto one_of = [&](std::initializer_list<records::StepType> types) { return records::contains(types, action_type); };
    const std::string& type = step.display_type;
    if (type == records::step_types::custom_action) {
        const nlohmann::json* function_type = json::object_member(step.configuration, "functionType");
        return function_type && function_type->is_string() &&
               function_type->get_ref<const std::string&>() == action_type;
    }
    if (is_single_action_step_type(type))
        return action_type == type;
    if (type == records::step_types::save_findings)
        return action_type == records::step_types::save_result;
    if (type == records::step_types::extract)
        return one_of({records::step_types::extract_text, records::step_types::extract_links});
    if (type == records::step_types::search_collect)
        return one_of({records::step_types::wait, records::step_types::scroll, records::step_types::open_page,
                       records::step_types::check_session});
    if (type == records::step_types::capture_record)
        return action_type == records::step_types::capture_screenshot;
    if (type == records::step_types::website_action)
        return one_of({records::step_types::wait, records::step_types::click, records::step_types::scroll,
                       records::step_types::enter_text, records::step_types::check_session,
                       records::step_types::queue_job_matches, records::step_types::read_job_postings,
                       records::step_types::submit_job_applications, records::step_types::prepare_job_applications});
    if (type == records::step_types::prepare_message)
        return action_type == records::step_types::prepare_marketplace_messages;
    if (type == records::step_types::compose_cover_letter)
        return action_type == records::step_types::prepare_tailored_cover_letters;
    if (type == records::step_types::compose_tailored_resume)
        return action_type == records::step_types::prepare_tailored_resumes;
    return false;
}

// The reading settings of an extract step with the value each takes when left out.
struct ExtractDefault {
    std::string_view key;
    nlohmann::json value;
};

const std::vector<ExtractDefault>& extract_defaults() {
    static const std::vector<ExtractDefault> defaults = {
        {browser::ready_selector.key, ""},
        {browser::empty_state_selector.key, ""},
        {browser::collection_timeout_ms.key, records::setting_default(browser::collection_timeout_ms)},
        {browser::capture_context.key, records::setting_default(browser::capture_context)},
        {browser::context_selector.key, ""},
        {"maxItems", 200},
    };
    return defaults;
}

// The settings the action must hold if it carries out the step as the plan shows it.
Result<nlohmann::json> expected_settings(const records::ResponsibilityPlanStep& step,
                                         const records::WorkerStep& action, const nlohmann::json& settings) {
    const nlohmann::json& configuration = step.configuration;
    // Starting from the action's own settings means that keys the plan says nothing about compare
    // equal to themselves; only what is changed below can disagree. Custom and single-action steps
    // replace the whole object instead, so there an extra key in the action is a disagreement too.
    nlohmann::json expected = settings;
    if (step.display_type == records::step_types::custom_action) {
        const nlohmann::json* function_config = json::object_member(configuration, "functionConfig");
        expected = function_config ? *function_config : nlohmann::json::object();
    } else if (is_single_action_step_type(step.display_type)) {
        expected = configuration;
    } else if (step.display_type == records::step_types::extract) {
        if (const nlohmann::json* role = json::object_member(configuration, "leverJobRole"))
            expected["leverJobRole"] = *role;
        for (const ExtractDefault& entry : extract_defaults()) {
            const nlohmann::json* value = json::object_member(configuration, entry.key);
            if (!value)
                continue;
            // An action may omit a setting whose plan value is the default. With `maxItems` 200 in
            // the plan and none in the action, the key is skipped and the two agree; with 50 in
            // the plan it is added to the expected settings and the comparison fails.
            if (!json::object_member(settings, entry.key) && json::values_equal(*value, entry.value))
                continue;
            expected[std::string(entry.key)] = *value;
        }
    } else if (step.display_type == records::step_types::search_collect &&
               action.step_type == records::step_types::open_page) {
        if (const nlohmann::json* source_url = json::object_member(configuration, "sourceUrl"))
            expected["url"] = *source_url;
    }
    // These two keys and the browser target are laid over the result last, for every kind of step,
    // so they must come after the branches that replace `expected` as a whole.
    for (const char* key : {"onFailure", "retryMaximumAttempts"})
        if (const nlohmann::json* value = json::object_member(configuration, key))
            expected[key] = *value;
    if (const nlohmann::json* target = json::object_member(configuration, "browserTarget"))
        TRY(browser::normalize_action_target_settings(expected, *target));
    return expected;
}

}  // namespace

bool is_single_action_step_type(std::string_view display_type) {
    return steps::is_plan_and_worker_step_type(display_type);
}

Result<> validate_plan_action_identities(const records::ResponsibilityPlanDefinition& plan,
                                         std::span<const records::WorkerStep> actions) {
    // The map and the id sets hold views into the ids of `actions` and `plan`, so both must stay
    // unchanged while the check runs.
    std::unordered_map<std::string_view, const records::WorkerStep*> by_id;
    std::unordered_set<int64_t> positions;
    for (const records::WorkerStep& action : actions) {
        if (support::is_blank(action.id) || !by_id.emplace(action.id, &action).second)
            return fail("The task has missing or duplicate action identities.");
        if (action.worker_id != plan.worker_id)
            return fail("The task plan refers to an action owned by another task.");
        // Positions may leave gaps but not repeat, which gives the enabled actions exactly one
        // running order later.
        if (action.position < 0 || !positions.insert(action.position).second)
            return fail("The task has ambiguous action ordering.");
    }

    std::unordered_set<std::string_view> step_ids;
    std::unordered_set<std::string_view> claimed;
    std::vector<std::string_view> claimed_enabled;
    std::optional<int64_t> previous_order;
    for (const records::ResponsibilityPlanStep& step : plan.steps) {
        if (support::is_blank(step.id) || !step_ids.insert(step.id).second)
            return fail("The task plan has missing or duplicate step identities.");
        // Orders must rise strictly along the list, though gaps are fine: 0, 2, 5 passes, while 0,
        // 2, 2 stops at the third step.
        if (step.order < 0 || (previous_order && step.order <= *previous_order))
            return fail("The task plan's step order is ambiguous. Review and apply the task again.");
        previous_order = step.order;
        bool single = owns_exactly_one_action(step.display_type);
        if (single && step.worker_step_ids.size() != 1)
            return fail(step.title + " must own exactly one applied action.");

        // A step that is not a single-action type may own no action at all, and then none of the
        // checks in this loop apply to it.
        for (const std::string& action_id : step.worker_step_ids) {
            auto found = by_id.find(action_id);
            if (found == by_id.end())
                return fail("The task plan refers to an action that is missing.");
            const records::WorkerStep& action = *found->second;
            // `claimed` spans the whole plan, so this catches an id listed twice in one step as
            // well as one shared by two steps.
            if (!claimed.insert(action.id).second)
                return fail("An action cannot belong to multiple task steps.");
            if (!action_type_allowed(step, action.step_type))
                return fail(step.title + " does not match its executable action.");
            // An enabled step of several actions may hold disabled ones, but not the reverse. A
            // single-action step must agree with its action in both directions.
            if (action.is_enabled && !step.enabled)
                return fail("An enabled action cannot hide inside a disabled task step.");
            if (single && action.is_enabled != step.enabled)
                return fail(step.title + " has inconsistent enabled state. Review and apply the task again.");

            auto settings = json::parse(action.config_json);
            if (!settings)
                return fail(action.label + " has unreadable action settings.");
            if (!settings->is_object())
                return fail(action.label + " needs structured action settings.");
            if (action.step_type == records::step_types::save_result) {
                TRY(items::read_website_monitor_settings(*settings));
                if (step.display_type == records::step_types::save_findings) {
                    const nlohmann::json* action_mode = json::object_member(*settings, "monitorMode");
                    const nlohmann::json* step_mode = json::object_member(step.configuration, "monitorMode");
                    // Both modes absent is a match, and so are two equal values; a mode on one
                    // side alone is refused.
                    bool same = (!action_mode && !step_mode) ||
                                (action_mode && step_mode && json::values_equal(*action_mode, *step_mode));
                    if (!same)
                        return fail("The recording mode must match the reviewed Save step.");
                }
            }
            if (step.display_type == records::step_types::custom_action)
                TRY(validate_custom_node_config(step));
            if (json::object_member(step.configuration, "browserTarget") &&
                !records::takes_browser_target(action.step_type))
                return fail("This action cannot use a selected browser target.");
            nlohmann::json expected = TRY(expected_settings(step, action, *settings));
            if (!json::values_equal(expected, *settings))
                return fail(step.title +
                            " has action settings that differ from its applied plan. Review and apply the task "
                            "before running or sharing it.");
            // Applies whether or not the action is enabled.
            if (records::is_website_changing_step_type(action.step_type) && step.approval_policy != "ask_first")
                return fail(step.title + " must ask for approval before changing a website.");
            // Collected in plan order, for the comparison with position order at the end.
            if (action.is_enabled)
                claimed_enabled.push_back(action.id);
        }
    }

    std::vector<const records::WorkerStep*> enabled;
    // Unclaimed actions are tolerated while disabled; upgrade_employer_boards relies on this when
    // it drops a filter node but keeps its switched-off row.
    for (const records::WorkerStep& action : actions) {
        if (!action.is_enabled)
            continue;
        if (!claimed.contains(action.id))
            return fail(
                "The task contains enabled actions that are not shown in its applied plan. Review and apply the "
                "complete task before running or sharing it.");
        enabled.push_back(&action);
    }
    std::stable_sort(enabled.begin(), enabled.end(),
                     [](const records::WorkerStep* a, const records::WorkerStep* b) { return a->position < b->position; });
    // With A, B, C at positions 0, 1, 2, a plan that claims A, C, B fails at the second place. The
    // size test comes first because this form of std::equal reads as many ids as there are enabled
    // actions.
    bool same_order = enabled.size() == claimed_enabled.size() &&
                      std::equal(enabled.begin(), enabled.end(), claimed_enabled.begin(),
                                 [](const records::WorkerStep* action, std::string_view id) { return action->id == id; });
    if (!same_order)
        return fail("The task's action order does not match the plan shown for review.");
    return {};
}

}  // namespace tovik::workers
