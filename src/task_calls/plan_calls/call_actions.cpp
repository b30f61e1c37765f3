/*
 * Ties plan steps and actions together in both directions. The plan is validated against the
 * resolved calls first; then each enabled call step finds its action and compares the stored
 * settings with the resolved call; last, each enabled call action is counted against the steps
 * that list it. The first failure ends the check.
 */
#include "task_calls/plan_calls/call_actions.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "records/workers/step_type.h"
#include "steps/callable_configuration.h"

namespace tovik::task_calls {

namespace {

constexpr const char* k_settings_differ =
    "The reusable call's physical settings differ from its reviewed plan. Apply the current plan before running.";

// The settings are compared as parsed configurations and not as text. The action must also be
// enabled, belong to the plan's worker and have the call type, or it is refused with the same
// message as differing settings.
Result<> check_call_step_action(const ResolvedCalls& calls, const records::ResponsibilityPlanDefinition& plan,
                                const records::ResponsibilityPlanStep& step,
                                const std::vector<records::WorkerStep>& actions) {
    if (step.worker_step_ids.size() != 1)
        return fail("A reusable call needs exactly one physical action.");
    std::vector<const records::WorkerStep*> carried = physical_actions_of_step(actions, step);
    if (carried.size() != 1)
        return fail("The reusable call's physical action is missing or ambiguous.");
    const records::WorkerStep& action = *carried.front();
    nlohmann::json settings = TRY(json::parse(action.config_json));
    if (!action.is_enabled || action.worker_id != plan.worker_id || action.step_type != records::step_types::call_task)
        return fail(k_settings_differ);
    records::CallConfiguration configuration = TRY(steps::check_callable_configuration(settings));
    // This lookup also compares the step's own configuration with the resolved one, so after the
    // test below the step, the resolved call and the action all describe the same call.
    const ResolvedCall* resolved = TRY(resolved_call_for_step(calls, step));
    if (!call_configurations_equal(configuration, resolved->configuration))
        return fail(k_settings_differ);
    return {};
}

}  // namespace

// The result is empty unless the step lists exactly one action. It can hold several entries when
// actions share an id, which the check above refuses as ambiguous. The pointers refer into
// `actions` and must not outlive it.
std::vector<const records::WorkerStep*> physical_actions_of_step(const std::vector<records::WorkerStep>& actions,
                                                                 const records::ResponsibilityPlanStep& step) {
    std::vector<const records::WorkerStep*> carried;
    if (step.worker_step_ids.size() != 1)
        return carried;
    for (const records::WorkerStep& action : actions)
        if (action.id == step.worker_step_ids.front())
            carried.push_back(&action);
    return carried;
}

Result<> check_reusable_call_actions(const ResolvedCalls& calls, const records::ResponsibilityPlanDefinition& plan,
                                     const std::vector<records::WorkerStep>& actions, const PlanServices& services) {
    TRY(validate_callable_plan(calls, plan, services));
    for (const records::ResponsibilityPlanStep& step : plan.steps)
        if (is_enabled_call(step))
            TRY(check_call_step_action(calls, plan, step, actions));
    // The pass over the steps cannot notice an action that no step lists, so the actions are
    // walked as well.
    for (const records::WorkerStep& action : actions) {
        if (!action.is_enabled || action.step_type != records::step_types::call_task)
            continue;
        // Counts steps, not list entries. Zero means the action would run without a reviewed step
        // behind it, and two means that two call steps share it.
        int claims = 0;
        for (const records::ResponsibilityPlanStep& step : plan.steps)
            if (is_enabled_call(step) && std::ranges::find(step.worker_step_ids, action.id) !=
                                                  step.worker_step_ids.end())
                ++claims;
        if (claims != 1)
            return fail("Every enabled reusable call action must belong to exactly one reviewed plan node.");
    }
    return {};
}

}  // namespace tovik::task_calls
