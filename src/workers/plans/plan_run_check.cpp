#include "workers/plans/plan_run_check.h"

#include <algorithm>
#include <memory>

#include "records/engine/json_forms.h"
#include "records/workers/step_type.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "support/kept_by_text.h"
#include "task_calls/plan_calls/call_actions.h"
#include "workers/plans/action_identities.h"
#include "workers/plans/plan_text_cache.h"
#include "workers/plans/plan_validation.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

// Answers of the check for plans that call no other task, kept by the whole of what such a
// check reads: the task, its plan's stored text and every field of its steps. The check is
// then a function of that text alone (the step types and capabilities it checks against are
// the program's own), so a task that starts again and again from the same plan and steps (a
// schedule's runs, a person's repeated starts) is checked once; checking a plan costs a
// thousand-step task tens of milliseconds at every start. Refusals are not kept, and any
// change of the text or of a step is checked afresh.
support::KeptByText<VerifiedRunPlan>& kept_checks() {
    static support::KeptByText<VerifiedRunPlan> kept(4);
    return kept;
}

void add_part(std::string& text, std::string_view part) {
    text += std::to_string(part.size());
    text += ':';
    text += part;
}

// Each part with its length before it, so that no two inputs make the same text.
std::string check_input_text(std::string_view worker_id, std::string_view plan_text,
                             const std::vector<records::WorkerStep>& actions) {
    std::string text;
    text.reserve(plan_text.size() + worker_id.size() + actions.size() * 160);
    add_part(text, worker_id);
    add_part(text, plan_text);
    for (const records::WorkerStep& action : actions) {
        add_part(text, action.id);
        add_part(text, action.worker_id);
        add_part(text, action.step_type);
        add_part(text, action.label);
        add_part(text, action.config_json);
        add_part(text, std::to_string(action.position));
        add_part(text, action.is_enabled ? "1" : "0");
        add_part(text, std::to_string(action.created_at));
        add_part(text, std::to_string(action.updated_at));
    }
    return text;
}

}  // namespace

Result<VerifiedRunPlan> verify_active_plan_for_run(store::Database& connection, std::string_view worker_id) {
    return verify_active_plan_for_run(connection, worker_id, TRY(load_worker_steps(connection, worker_id)));
}

Result<VerifiedRunPlan> verify_active_plan_for_run(store::Database& connection, std::string_view worker_id,
                                                   const std::vector<records::WorkerStep>& actions) {
    auto active = TRY(connection.prepare(
        "SELECT p.id,p.plan_json FROM workers w JOIN responsibility_plan_versions p ON p.id=w.active_plan_version_id "
        "WHERE w.id=?1"));
    TRY(active.bind_all(worker_id));
    if (!TRY(active.step())) {
        if (TRY(store::query_bool(connection,
                                  "SELECT EXISTS(SELECT 1 FROM worker_steps WHERE worker_id=?1 AND is_enabled=1 AND "
                                  "step_type='call_task')",
                                  worker_id)))
            return fail("Apply a reviewed plan before running a reusable call.");
        return VerifiedRunPlan{};
    }
    std::string version_id = TRY(active.row().text(0));
    auto plan_json = std::make_shared<const std::string>(TRY(active.row().text(1)));
    const std::string input = check_input_text(worker_id, *plan_json, actions);
    if (std::shared_ptr<const VerifiedRunPlan> kept = kept_checks().find(input)) {
        // Another version may hold the same text: the answer names the version read now.
        VerifiedRunPlan verified = *kept;
        verified.plan_version_id = std::move(version_id);
        verified.checked_text = std::move(plan_json);
        return verified;
    }

    // The task page reads the same version's text after every run: the plan it read is
    // kept, and copying it costs less than reading the text again.
    auto read = read_plan_text(*plan_json);
    if (!read)
        return fail("The active plan is unreadable: " + read.error());
    records::ResponsibilityPlanDefinition plan = **read;
    if (plan.worker_id != worker_id)
        return fail("The active plan belongs to a different task.");
    auto calls = validate_plan_resolving_reusable_calls(connection, plan);
    if (!calls)
        return fail("Review this task's plan before running it: " + calls.error());
    // The calls were resolved from the plan's call steps, whose settings, identities and
    // states the validator leaves as they are, and their data flow was checked last over
    // the plan as the validator normalised it: the actions are bound to those same calls.
    TRY(task_calls::check_reusable_call_actions(*calls, plan, actions, plan_services()));
    if (plan.template_id != "marketing-assistant")
        TRY(validate_plan_action_identities(plan, actions));

    VerifiedRunPlan verified;
    verified.plan_version_id = std::move(version_id);
    for (const records::ResponsibilityPlanStep& step : plan.steps)
        for (const std::string& action_id : step.worker_step_ids)
            verified.plan_step_ids[action_id] = step.id;
    bool calls_other_tasks = std::ranges::any_of(plan.steps, [](const records::ResponsibilityPlanStep& step) {
        return step.display_type == records::step_types::call_task;
    });
    verified.plan = std::move(plan);
    if (!calls_other_tasks) {
        verified.checked_text = std::move(plan_json);
        kept_checks().keep(input, std::make_shared<const VerifiedRunPlan>(verified));
    }
    return verified;
}

Result<bool> verified_plan_still_holds(store::Database& connection, std::string_view worker_id,
                                       const VerifiedRunPlan& earlier) {
    if (!earlier.checked_text || !earlier.plan_version_id)
        return false;
    return store::query_bool(connection,
                             "SELECT EXISTS(SELECT 1 FROM workers w JOIN responsibility_plan_versions p ON "
                             "p.id=w.active_plan_version_id WHERE w.id=?1 AND p.id=?2 AND p.plan_json=?3)",
                             worker_id, *earlier.plan_version_id, *earlier.checked_text);
}

}  // namespace tovik::workers
