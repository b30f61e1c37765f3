/*
 * Turns a plan and the set of selected worker steps into stored rows that say, for each plan step,
 * what was decided and why. record_plan_decisions first keeps the serialized plan on the run, then
 * passes the steps through decide in plan order and writes each answer with one reused insert. The
 * first store call that fails ends the loop, and rows written before it stay until the caller
 * rolls back.
 */
#include "runs/start/plan_decisions.h"

#include <algorithm>

#include "run_records/run_writes.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/statement.h"

namespace tovik::runs {

namespace {

struct Decision {
    std::string_view decision;
    std::string_view reason;
};

constexpr Decision scheduled{"scheduled", "This step was enabled and compatible with the selected run range."};
constexpr Decision skipped_disabled{
    "skipped_disabled", "This optional step was turned off in the plan version selected when the run began."};
constexpr Decision not_selected{"not_selected", "This enabled step was outside the selected test range."};

Decision decide(const records::ResponsibilityPlanStep& step, const std::set<std::string>& selected, RunRange range) {
    // Tested before the range, so a disabled step is skipped_disabled even when one of its worker
    // steps was selected.
    if (!step.enabled)
        return skipped_disabled;
    if (range == RunRange::full)
        return scheduled;
    // One shared id is enough: a plan step listing a and b is scheduled when only b is selected.
    // An empty list gives not_selected here, though a full run schedules that step.
    bool listed = std::ranges::any_of(step.worker_step_ids, [&](const std::string& id) { return selected.contains(id); });
    return listed ? scheduled : not_selected;
}

}  // namespace

Result<> record_plan_decisions(store::Database& connection, std::string_view run_id,
                               const std::optional<std::string>& plan_version_id,
                               const records::ResponsibilityPlanDefinition* plan,
                               const std::set<std::string>& selected_worker_step_ids, RunRange range) {
    if (!plan)
        return {};
    TRY(run_records::keep_plan_snapshot(connection, run_id, records::serialize_plan_definition(*plan)));
    auto insert = TRY(connection.prepare(
        "INSERT INTO plan_execution_decisions(id,worker_run_id,plan_version_id,plan_step_id,decision,reason,"
        "created_at) VALUES(?1,?2,?3,?4,?5,?6,?7)"));
    for (const auto& step : plan->steps) {
        Decision decision = decide(step, selected_worker_step_ids, range);
        // SQLite refuses new bindings on a statement that has run until it is reset.
        insert.reset();
        TRY(insert.bind_all(store::new_id("plan-decision"), run_id, plan_version_id, step.id, decision.decision,
                            decision.reason, store::now_ms()));
        TRY(insert.run());
    }
    return {};
}

}  // namespace tovik::runs
