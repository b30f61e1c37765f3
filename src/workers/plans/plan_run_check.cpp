#include "workers/plans/plan_run_check.h"

#include <algorithm>
#include <memory>

#include "records/engine/json_forms.h"
#include "records/workers/step_type.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "task_calls/plan_calls/call_actions.h"
#include "workers/plans/action_identities.h"
#include "workers/plans/plan_text_cache.h"
#include "workers/plans/plan_validation.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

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
    if (!calls_other_tasks)
        verified.checked_text = std::move(plan_json);
    verified.plan = std::move(plan);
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
