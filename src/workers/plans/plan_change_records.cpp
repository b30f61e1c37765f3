/*
 * Records how one plan differs from the next and what the worker's steps were before the change.
 * The steps of both plans are matched by id: walking the new plan yields added and altered steps,
 * walking the old one yields removed ones, and every event goes through the same insert. The
 * snapshot part works apart from that comparison; it stores the worker's current steps as text and
 * lets the database compare that text with what the version already holds.
 */
#include "workers/plans/plan_change_records.h"

#include <unordered_map>

#include <nlohmann/json.hpp>

#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/statement.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

}  // namespace

Result<> insert_plan_change_event(const PlanChangeContext& context, std::optional<std::string_view> step_id,
                                  std::string_view event_type, const nlohmann::json& metadata) {
    auto statement = TRY(context.connection.prepare(
        "INSERT INTO plan_change_events(id,worker_id,plan_version_id,step_id,event_type,metadata_json,created_at) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7)"));
    TRY(statement.bind_all(store::new_id("plan-change"), context.worker_id, context.plan_version_id, step_id,
                           event_type, json::to_text(metadata), context.created_at));
    return statement.run();
}

Result<> record_plan_change_events(store::Database& connection, std::string_view worker_id,
                                   std::string_view plan_version_id,
                                   const records::ResponsibilityPlanDefinition& previous,
                                   const records::ResponsibilityPlanDefinition& next, std::string_view source) {
    PlanChangeContext context{connection, worker_id, plan_version_id, store::now_ms()};
    // Both maps hold views and pointers into the callers' step vectors, so neither plan may change
    // while they live. If an id occurs twice, `emplace` keeps the first step.
    std::unordered_map<std::string_view, const records::ResponsibilityPlanStep*> previous_by_id;
    for (const records::ResponsibilityPlanStep& step : previous.steps)
        previous_by_id.emplace(step.id, &step);
    std::unordered_map<std::string_view, const records::ResponsibilityPlanStep*> next_by_id;
    for (const records::ResponsibilityPlanStep& step : next.steps)
        next_by_id.emplace(step.id, &step);

    for (const records::ResponsibilityPlanStep& step : next.steps) {
        auto found = previous_by_id.find(step.id);
        if (found == previous_by_id.end()) {
            TRY(insert_plan_change_event(context, step.id, "step_added",
                                         {{"displayType", step.display_type},
                                          {"order", step.order},
                                          {"source", source},
                                          {"title", step.title}}));
            continue;
        }
        const records::ResponsibilityPlanStep& before = *found->second;
        // The three checks are independent, so one step can give several events: switched off,
        // moved from order 2 to 0 and renamed, it yields step_disabled, step_reordered with from 2
        // and to 0, then step_configuration_updated.
        if (before.enabled != step.enabled)
            TRY(insert_plan_change_event(context, step.id, step.enabled ? "step_enabled" : "step_disabled",
                                         {{"source", source}, {"title", step.title}}));
        // Compares the stored order numbers, not positions in the vector; a step pushed from 1 to
        // 2 by an insertion ahead of it gets an event too.
        if (before.order != step.order)
            TRY(insert_plan_change_event(
                context, step.id, "step_reordered",
                {{"from", before.order}, {"source", source}, {"title", step.title}, {"to", step.order}}));
        // A new title counts as a configuration edit. A change in `optional` or `workstream_id`
        // alone leaves no event.
        if (!json::values_equal(before.configuration, step.configuration) || before.title != step.title)
            TRY(insert_plan_change_event(context, step.id, "step_configuration_updated",
                                         {{"source", source}, {"title", step.title}}));
    }
    for (const records::ResponsibilityPlanStep& step : previous.steps)
        if (!next_by_id.contains(step.id))
            TRY(insert_plan_change_event(
                context, step.id, "step_removed",
                {{"displayType", step.display_type}, {"source", source}, {"title", step.title}}));

    // Written even when no step differs. `stepCount` includes disabled steps.
    return insert_plan_change_event(context, std::nullopt, "plan_activated",
                                    {{"source", source},
                                     {"stepCount", next.steps.size()},
                                     {"templateId", json::text_or_null(next.template_id)},
                                     {"templateVersion", json::unsigned_or_null(next.template_version)}});
}

Result<> record_plan_action_snapshots(store::Database& connection, std::string_view worker_id,
                                      std::string_view version_id, std::optional<std::string_view> change_plan_id) {
    std::string snapshot = records::write_text(TRY(load_worker_steps(connection, worker_id)));
    auto keep = TRY(connection.prepare(
        "INSERT OR IGNORE INTO plan_action_snapshots(plan_version_id,settings_json) VALUES(?1,?2)"));
    TRY(keep.bind_all(version_id, snapshot));
    TRY(keep.run());
    if (!change_plan_id)
        return {};
    // The comparison is against the row that the first insert kept. If that insert just added the
    // row, the texts are equal and no override is written. If the version already held A and the
    // steps are now B, A stays and B becomes the override.
    auto override_statement = TRY(connection.prepare(
        "INSERT INTO plan_rollback_action_overrides(change_plan_id,settings_json)\n"
        "SELECT ?1,?2 WHERE EXISTS(SELECT 1 FROM plan_action_snapshots WHERE plan_version_id=?3 AND "
        "settings_json!=?2)"));
    TRY(override_statement.bind_all(*change_plan_id, snapshot, version_id));
    return override_statement.run();
}

}  // namespace tovik::workers
