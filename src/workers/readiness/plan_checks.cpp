#include "workers/readiness/plan_checks.h"

#include <algorithm>
#include <memory>

#include "records/engine/container_kinds.h"
#include "records/workers/step_type.h"
#include "steps/step_config_validation.h"
#include "store/time_and_ids/clock.h"
#include "support/kept_by_text.h"
#include "workers/plans/action_identities.h"
#include "workers/plans/plan_validation.h"
#include "workers/readiness/run_step_checks.h"
#include "support/thread_kept.h"

namespace tovik::workers {

namespace {

std::vector<std::string> check_plan_and_steps(store::Database& connection,
                                              const records::ResponsibilityPlanDefinition& plan,
                                              std::span<const records::WorkerStep> steps,
                                              std::span<const records::WorkerStep* const> planned,
                                              ActionChecks action_checks, CallTaskStart call_task_start) {
    std::vector<std::string> issues;
    auto issue_from = [&](const Result<>& check) {
        if (!check)
            issues.push_back(check.error());
    };
    // The check normalises the plan it is given; the caller's stays as loaded.
    records::ResponsibilityPlanDefinition checked_plan = plan;
    issue_from(validate_plan_with_reusable_calls(connection, checked_plan));
    if (action_checks == ActionChecks::apply) {
        issue_from(validate_plan_action_identities(plan, steps));
        issue_from(check_task_starting_action(steps, call_task_start));
    }
    for (const records::WorkerStep* step : planned)
        if (step_needs_website(*step) || step->step_type == records::step_types::save_result)
            if (auto checked = steps::validate_step_config(*step); !checked)
                issues.push_back(step->label + ": " + checked.error());
    return issues;
}

// The inputs of the checks, whole: the plan and every step in their text forms and the two
// choices. The planned steps follow from plan and steps. Written into one buffer of the
// thread, which keeps its room from call to call: the plan alone is some 15 KB, copied from
// its written text when it has one.
const std::string& inputs_text(const records::Shared<records::ResponsibilityPlanDefinition>& plan,
                               std::span<const records::WorkerStep> steps, ActionChecks action_checks,
                               CallTaskStart call_task_start) {
    // A buffer of its own, not the one a shown plan's key uses, as both may be in use at once.
    struct ChecksInputs {
        std::string text;
    };
    std::string& text = support::thread_kept<ChecksInputs>().text;
    text.clear();
    text += action_checks == ActionChecks::apply ? 'a' : 's';
    text += call_task_start == CallTaskStart::allowed ? 'a' : 'r';
    records::write_kind_text(text, plan);
    for (const records::WorkerStep& step : steps) {
        text += '\n';
        records::write_kind_text(text, step);
    }
    return text;
}

// Findings for the inputs of the task pages a person moves between.
support::KeptByText<std::vector<std::string>>& kept_findings() {
    static support::KeptByText<std::vector<std::string>> findings(16);
    return findings;
}

}  // namespace

std::vector<std::string> plan_and_step_issues(store::Database& connection,
                                              const records::Shared<records::ResponsibilityPlanDefinition>& plan,
                                              std::span<const records::WorkerStep> steps,
                                              std::span<const records::WorkerStep* const> planned,
                                              ActionChecks action_checks, CallTaskStart call_task_start) {
    // A call of another task is checked against that task's stored versions, which change
    // without this plan changing.
    if (std::ranges::any_of(plan->steps, [](const records::ResponsibilityPlanStep& step) {
            return step.display_type == records::step_types::call_task;
        }))
        return check_plan_and_steps(connection, plan, steps, planned, action_checks, call_task_start);

    const std::string& written = inputs_text(plan, steps, action_checks, call_task_start);
    if (auto kept = kept_findings().find(written))
        return *kept;
    // Copied out of the thread's buffer before the checks run, which may write it again.
    const std::string inputs = written;
    const std::uint64_t clock_reads = store::clock_reads_on_this_thread();
    std::vector<std::string> issues = check_plan_and_steps(connection, plan, steps, planned, action_checks, call_task_start);
    // A check that read the clock (a wait until a time) may answer otherwise later.
    if (store::clock_reads_on_this_thread() == clock_reads)
        kept_findings().keep(inputs, std::make_shared<const std::vector<std::string>>(issues));
    return issues;
}

}  // namespace tovik::workers
