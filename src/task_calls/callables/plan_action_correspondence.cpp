/*
 * Walks a plan step by step, finds each action a step names, and rebuilds the settings that the
 * step's configuration implies, to compare them with the settings the action holds.
 * check_plan_action_correspondence drives the walk, check_action runs the checks for one pair, and
 * expected_settings picks the rebuild rule from the step's display type. Where the configuration
 * does not give all the settings, the action's own are the starting point, so only the keys laid
 * over them can differ. The first failure ends the walk.
 */
#include "task_calls/callables/plan_action_correspondence.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_target.h"
#include "browser/pane/collection_settings.h"
#include "json/value_equality.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/step_type_table.h"
#include "task_calls/callables/callable_contract.h"
#include "task_calls/invocations/json_pointer.h"

namespace tovik::task_calls {

namespace {

using Step = records::ResponsibilityPlanStep;

// A key that a plan may hold, with the value that counts as not set. The key is a view, so its
// text must outlive the static table below.
struct CollectionKey {
    std::string_view key;
    nlohmann::json default_value;
};

// The collection keys of an extract node laid over its action's settings; a key the action
// lacks stays out while the plan holds its default.
nlohmann::json with_collection_keys(const nlohmann::json& configuration, const nlohmann::json& settings) {
    static const CollectionKey k_keys[] = {
        {browser::ready_selector.key, nullptr},
        {browser::empty_state_selector.key, nullptr},
        {browser::collection_timeout_ms.key, records::setting_default(browser::collection_timeout_ms)},
        {browser::capture_context.key, records::setting_default(browser::capture_context)},
        {browser::context_selector.key, nullptr},
        {"maxItems", 200},
    };
    // Starting from the action's own settings means that a key outside the table cannot cause a
    // difference here.
    nlohmann::json expected = settings;
    for (const CollectionKey& entry : k_keys) {
        const nlohmann::json* planned = find_member(configuration, entry.key);
        if (!planned)
            continue;
        // With maxItems absent from the action, a planned 200 is skipped, while a planned 50 is
        // laid over and shows up as a difference in check_action. When the action does hold the
        // key, the plan's value is laid over it even if it is the default, so 50 in the action and
        // 200 in the plan still disagree.
        if (!find_member(settings, entry.key) && json::values_equal(*planned, entry.default_value))
            continue;
        expected[std::string(entry.key)] = *planned;
    }
    return expected;
}

// The settings the node's configuration implies for one of its actions.
Result<nlohmann::json> expected_settings(const Step& step, const records::ActionSnapshot& action) {
    const std::string& kind = step.display_type;
    const std::string& type = action.step_type;
    auto unmapped = [&] { return fail(step.title + " does not have a supported reusable action mapping."); };
    if (kind == records::step_types::extract) {
        if (!records::contains({records::step_types::extract_text, records::step_types::extract_links}, type))
            return fail("A collection node contains an unexpected action.");
        return with_collection_keys(step.configuration, action.config);
    }
    // Such a step stands for one action of its own type, so its configuration is taken whole as
    // the expected settings.
    if (steps::is_single_action_node_type(kind)) {
        if (step.worker_step_ids.size() != 1 || type != kind)
            return fail(step.title + " does not match its physical action.");
        return step.configuration;
    }
    if (kind == records::step_types::custom_action) {
        const nlohmann::json* function_type = find_member(step.configuration, "functionType");
        if (step.worker_step_ids.size() != 1 || !function_type || !function_type->is_string() || *function_type != type)
            return fail(step.title + " has a different saved custom action.");
        const nlohmann::json* function_config = find_member(step.configuration, "functionConfig");
        // Without functionConfig the action is expected to have an empty settings object.
        return function_config ? *function_config : nlohmann::json::object();
    }
    if (kind == records::step_types::search_collect) {
        if (!records::contains(
                {records::step_types::wait, records::step_types::check_session, records::step_types::open_page}, type))
            return fail("A source node contains an unexpected action.");
        // For a source node only the page address is taken from the plan, and only for open_page
        // with a sourceUrl that is not empty. In the other cases the action's settings are
        // returned as they are.
        nlohmann::json expected = action.config;
        const nlohmann::json* source_url = find_member(step.configuration, "sourceUrl");
        if (type == records::step_types::open_page && source_url && source_url->is_string() &&
            !source_url->get_ref<const std::string&>().empty())
            expected["url"] = *source_url;
        return expected;
    }
    // For these pairs the rule here is that the action type fits the node. The settings are their
    // own expectation, so a later difference can come only from the target or failure keys that
    // check_action applies.
    if ((kind == records::step_types::save_findings && type == records::step_types::save_result) ||
        (kind == records::step_types::capture_record && type == records::step_types::capture_screenshot) ||
        (kind == records::step_types::website_action &&
         records::contains({records::step_types::wait, records::step_types::click, records::step_types::scroll,
                            records::step_types::enter_text, records::step_types::check_session},
                           type)))
        return action.config;
    return unmapped();
}

// Settings are compared first, then the enabled state, the approval policy and the limits on
// reusable settings, so a pair that differs in several ways reports its settings.
Result<> check_action(const Step& step, const records::ActionSnapshot& action) {
    nlohmann::json expected = TRY(expected_settings(step, action));
    if (const nlohmann::json* target = find_member(step.configuration, "browserTarget"))
        TRY(browser::normalize_action_target_settings(expected, *target));
    // These keys may stand on a step of whatever type, so they are applied after the type's own
    // rule. The object test matters because functionConfig can be another JSON kind, such as a
    // list, on which a subscript by name throws.
    for (const char* key : {"onFailure", "retryMaximumAttempts"})
        if (const nlohmann::json* value = find_member(step.configuration, key); value && expected.is_object())
            expected[key] = *value;
    if (!json::values_equal(expected, action.config))
        return fail(step.title + " has action settings that differ from the applied plan. Apply the task again before publishing.");
    if (action.enabled != step.enabled)
        return fail(step.title + " has inconsistent enabled state. Apply the task again before publishing.");
    // Judged by the action's type and not the step's, so a website change inside a custom action
    // needs ask_first too.
    if (records::is_website_changing_step_type(action.step_type) && step.approval_policy != "ask_first")
        return fail("Reusable website changes must request their own action approval.");
    return check_reusable_action_settings(action);
}

}  // namespace

Result<> check_plan_action_correspondence(std::span<const records::ResponsibilityPlanStep> steps,
                                          std::span<const records::ActionSnapshot> actions) {
    for (const Step& step : steps) {
        // An empty id list has to be refused here, because the loop below would not run and the
        // step would pass without a comparison.
        if (step.worker_step_ids.empty() || !step.recipe_stage_ids.empty() || step.timing_policy.mode != "inherit_task")
            return fail(step.title + " needs supported local actions with inherited timing before it can be reused.");
        for (const std::string& id : step.worker_step_ids) {
            auto action = std::ranges::find(actions, id, &records::ActionSnapshot::id);
            if (action == actions.end())
                return fail("A plan action is missing from its snapshot.");
            TRY(check_action(step, *action));
        }
    }
    return {};
}

}  // namespace tovik::task_calls
