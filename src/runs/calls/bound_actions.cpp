/*
 * Decides whether an action with its inputs filled in may run under a pinned callable version, and
 * returns the contract it runs under. The snapshot is checked first, then the bound action against
 * its pinned counterpart, then its settings and website addresses; the contract is taken from the
 * plan node last. Settings are compared by undoing: declared targets are put back to their pinned
 * values, so any difference left was never declared. The first failure ends the work, and neither
 * input is altered.
 */
#include "runs/calls/bound_actions.h"

#include <algorithm>

#include "browser/websites/website_origins.h"
#include "json/parse.h"
#include "records/engine/json_forms.h"
#include "records/workers/plan_definition.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/task_capabilities.h"
#include "steps/vocabulary.h"
#include "task_calls/callables/callable_contract.h"
#include "task_calls/callables/callable_execution_scope.h"
#include "task_calls/callables/callable_limits.h"
#include "task_calls/invocations/json_pointer.h"
#include "task_calls/websites/website_permissions.h"
#include "workers/plans/plan_node_capabilities.h"
#include "workers/plans/plan_validation.h"

namespace tovik::runs {

namespace {

// Overwrites a value that exists and never adds one. The lookup refuses a missing target, and the
// catch gives the same refusal for whatever the JSON library throws on the pointer.
Result<> replace_at(nlohmann::json& settings, const std::string& pointer, const nlohmann::json& value) {
    if (!task_calls::find_by_pointer(settings, pointer))
        return fail("A bound input target is missing.");
    try {
        settings.at(nlohmann::json::json_pointer(pointer)) = value;
    } catch (const nlohmann::json::exception&) {
        return fail("A bound input target is missing.");
    }
    return {};
}

// The bound settings with every declared target of the action put back to its pinned
// value, after each rebound value passed its port's type.
Result<nlohmann::json> normalized_settings(const records::Snapshot& snapshot, const records::ActionSnapshot& pinned,
                                           const records::ActionSnapshot& bound) {
    // Only this copy is changed. Bound values are read from `bound.config`, so a target restored
    // earlier cannot hide a value that a later port still has to check.
    nlohmann::json normalized = bound.config;
    for (const records::InputPort& port : snapshot.interface.inputs)
        for (const records::InputTarget& target : port.targets) {
            // Targets of another kind, or of another action, have no part in this action's
            // settings.
            const auto* setting = std::get_if<records::ActionConfigTarget>(&target);
            if (!setting || setting->action_id != bound.id)
                continue;
            const nlohmann::json* pinned_value = task_calls::find_by_pointer(pinned.config, setting->pointer);
            if (!pinned_value)
                return fail("A pinned input target is missing.");
            const nlohmann::json* bound_value = task_calls::find_by_pointer(bound.config, setting->pointer);
            if (!bound_value)
                return fail("A bound input target is missing.");
            // Filling in the items of a create_items action may also remove its
            // `requiresUserItems` flag. That counts only when the pinned flag is true and the
            // bound key is gone; a flag changed to false is not a release and stays as a
            // difference that verify_bound_action refuses.
            bool released = bound.step_type == records::step_types::create_items && setting->pointer == "/items" &&
                            pinned.config.value("requiresUserItems", nlohmann::json()) == true &&
                            !bound.config.contains("requiresUserItems");
            // An unchanged value skips the type check, but a released list is checked even when it
            // equals the pinned one.
            if (released || *bound_value != *pinned_value)
                TRY(task_calls::check_typed_value(port.data_type, *bound_value));
            // Puts the removed flag back, since otherwise its absence would count as an undeclared
            // change.
            if (released)
                normalized["requiresUserItems"] = true;
            TRY(replace_at(normalized, setting->pointer, *pinned_value));
        }
    return normalized;
}

Result<> check_bound_websites(const records::Snapshot& snapshot, const records::ActionSnapshot& bound) {
    const nlohmann::json* fields[] = {task_calls::find_member(bound.config, "url"),
                                      task_calls::find_member(bound.config, "sourceUrl"),
                                      task_calls::find_by_pointer(bound.config, "/locators/pageOrigin")};
    // Absent, null and empty addresses are passed over, any other non-text value is refused, and a
    // text address must lie within the declared origins.
    for (const nlohmann::json* field : fields) {
        if (!field || field->is_null())
            continue;
        if (!field->is_string())
            return fail("A bound callable website must be a text address.");
        if (!field->get_ref<const std::string&>().empty())
            TRY(browser::check_address_in_allowed_websites(snapshot.permissions.browser_origins,
                                                           field->get_ref<const std::string&>()));
    }
    // Asked separately because the loop checks nothing when no field holds an address, and a
    // website step would then pass without any declared origin.
    if (records::is_website_step_type(bound.step_type) && snapshot.permissions.browser_origins.empty())
        return fail("A callable browser action needs declared website origins.");
    return {};
}

// A custom node's contract follows the built-in function its action maps to.
Result<> apply_custom_action(nlohmann::json& contract, std::string_view step_type) {
    // The function supplies the accepted and produced kinds, the capability it names supplies the
    // executor and side effects. The action is refused if either is missing.
    auto function = steps::executor_action_for_node_type(step_type);
    if (!function)
        return fail("The callable custom action is not executable.");
    auto capabilities = steps::list_task_capabilities();
    auto capability = std::ranges::find_if(capabilities, [&](const auto& entry) { return entry.id == function->action; });
    if (capability == capabilities.end())
        return fail("The callable custom action has no production capability.");
    nlohmann::json accepts = nlohmann::json::array();
    for (std::string_view kind : function->accepts)
        accepts.push_back(kind);
    nlohmann::json produces = nlohmann::json::array();
    for (std::string_view kind : function->produces)
        produces.push_back(kind);
    // These keys replace what the plan node's contract said; its other keys stay.
    contract["accepts"] = std::move(accepts);
    contract["produces"] = std::move(produces);
    contract["capabilityIds"] = nlohmann::json::array({std::string(function->action)});
    contract["executor"] = capability->executor;
    // External effects are asked about first, so a local executor that has them is still
    // external_write. Only a non-local executor without them is read_only.
    contract["sideEffectLevel"] = capability->has_external_side_effects ? "external_write"
                                  : capability->executor == "local"   ? "local_write"
                                                                        : "read_only";
    return {};
}

}  // namespace

Result<nlohmann::json> verify_bound_action(const records::Snapshot& snapshot, const records::ActionSnapshot& bound) {
    // The snapshot is the yardstick for everything below, so it has to pass its own checks first.
    TRY(task_calls::check_callable_contract(snapshot, workers::plan_services()));
    TRY(task_calls::check_callable_execution_scope(snapshot));
    auto pinned = std::ranges::find_if(snapshot.actions, [&](const auto& action) { return action.id == bound.id; });
    if (pinned == snapshot.actions.end())
        return fail("The bound action is not part of the pinned callable version.");
    // These fields must match exactly; settings are compared on their own because they alone may
    // differ.
    if (pinned->position != bound.position || pinned->step_type != bound.step_type || pinned->label != bound.label ||
        pinned->enabled != bound.enabled)
        return fail("Input binding cannot change a callable action's identity, type, order or enabled state.");
    // If `retries` is pinned at 2, bound at 3 and named by no port, the normalized copy still
    // holds 3 and the action is refused. A declared target is back at its pinned value here, so a
    // change to it does not count.
    if (TRY(normalized_settings(snapshot, *pinned, bound)) != pinned->config)
        return fail("Input binding changed an undeclared setting. Selectors, approval policies, retries and "
                    "execution authority stay pinned.");
    TRY(task_calls::check_reusable_action_settings(bound));
    TRY(check_bound_websites(snapshot, bound));
    auto plan = records::read_from_value<records::ResponsibilityPlanDefinition>(snapshot.plan);
    if (!plan)
        return fail("The pinned callable plan is unreadable: " + plan.error());
    // An action belongs to the first plan node that lists its id among the worker steps; the node
    // has an id of its own.
    auto node = std::ranges::find_if(plan->steps, [&](const auto& step) {
        return std::ranges::find(step.worker_step_ids, bound.id) != step.worker_step_ids.end();
    });
    if (node == plan->steps.end())
        return fail("The pinned action has no plan node.");
    auto contract_text = workers::plan_node_capabilities(&*plan, node->id);
    if (!contract_text)
        return fail("The pinned callable node has no production contract.");
    nlohmann::json contract = TRY(json::parse(*contract_text));
    // The node only says that it is custom, so the action's step type decides which built-in
    // function applies.
    if (node->display_type == records::step_types::custom_action)
        TRY(apply_custom_action(contract, bound.step_type));
    // The version's permissions and the node's policy must both ask for approval; one without the
    // other is refused. The policy is then written into the contract, whatever the node's text
    // held.
    if (records::is_website_changing_step_type(bound.step_type)) {
        if (!snapshot.permissions.action_approval_required || node->approval_policy != "ask_first")
            return fail("Each called website change requires its own action approval.");
        contract["approvalPolicy"] = "ask_first";
    }
    return contract;
}

}  // namespace tovik::runs
