#include "workers/plans/shown_plan.h"

#include <memory>
#include <string>
#include <vector>

#include "records/engine/container_kinds.h"
#include "records/workers/step_type.h"
#include "store/row_readers/plan_stage_status.h"
#include "support/kept_by_text.h"
#include "workers/plans/plan_layout.h"
#include "workers/plans/plan_text_cache.h"
#include "support/thread_kept.h"

namespace tovik::workers {

namespace {

using Plan = records::ResponsibilityPlanDefinition;

Result<store::PlanStageStatus> progress_of(store::Database& connection, std::string_view worker_id,
                                           const records::ResponsibilityPlanStep& step) {
    return store::load_plan_stage_status(connection, worker_id, step.display_type, step.worker_step_ids,
                                         step.recipe_stage_ids);
}

void show_progress(records::ResponsibilityPlanStep& step, store::PlanStageStatus progress) {
    step.latest_status = std::move(progress.latest_status);
    step.latest_run_id = std::move(progress.latest_run_id);
    step.latest_result_id = std::move(progress.latest_result_id);
    step.unresolved_clarification_id = std::move(progress.unresolved_clarification_id);
}

void append_field(std::string& key, const std::optional<std::string>& field) {
    if (!field) {
        key += '-';
        return;
    }
    key += std::to_string(field->size());
    key += ':';
    key += *field;
}

// Everything a shown plan is made of when its layout reads the plan alone: the stored text
// and each step's progress, every part preceded by its length so that no two inputs share
// a key. Written into a buffer of the thread, which keeps its room between visits.
const std::string& inputs_key(std::string_view plan_text, const std::vector<store::PlanStageStatus>& progress) {
    std::string& key = support::thread_kept<std::string>();
    key.clear();
    key += std::to_string(plan_text.size());
    key += ':';
    key += plan_text;
    for (const store::PlanStageStatus& step : progress) {
        append_field(key, step.latest_status);
        append_field(key, step.latest_run_id);
        append_field(key, step.latest_result_id);
        append_field(key, step.unresolved_clarification_id);
    }
    return key;
}

// The shown plans of the task pages a person moves between.
support::KeptByText<records::Shared<Plan>>& kept_shown_plans() {
    static support::KeptByText<records::Shared<Plan>> plans(16);
    return plans;
}

}  // namespace

Result<records::Shared<Plan>> load_shown_plan(store::Database& connection, const records::Worker& worker,
                                              std::string_view plan_text) {
    auto stored = read_plan_text(plan_text);
    if (!stored)
        return fail("The saved plan is unreadable: " + stored.error());

    if (plan_layout_reads_store(**stored)) {
        Plan plan = **stored;
        TRY(complete_plan_layout(connection, worker, plan));
        for (records::ResponsibilityPlanStep& step : plan.steps)
            show_progress(step, TRY(progress_of(connection, worker.id, step)));
        return records::shared_with_written_form(std::move(plan));
    }

    // The layout adds no step here, so the stored steps are the shown ones.
    std::vector<store::PlanStageStatus> progress;
    progress.reserve((*stored)->steps.size());
    for (const records::ResponsibilityPlanStep& step : (*stored)->steps)
        progress.push_back(TRY(progress_of(connection, worker.id, step)));
    const std::string& written_key = inputs_key(plan_text, progress);
    if (auto kept = kept_shown_plans().find(written_key))
        return *kept;
    // Copied out of the thread's buffer before the layout runs, which may read plans again.
    const std::string key = written_key;
    Plan plan = **stored;
    TRY(complete_plan_layout(connection, worker, plan));
    for (size_t i = 0; i < plan.steps.size(); ++i)
        show_progress(plan.steps[i], std::move(progress[i]));
    auto shown = records::shared_with_written_form(std::move(plan));
    kept_shown_plans().keep(key, std::make_shared<const records::Shared<Plan>>(shown));
    return shown;
}

}  // namespace tovik::workers
