/*
 * Makes a plan draft the worker's active version within one immediate transaction, and words the
 * difference between two plans. Activation finds the version the draft was opened from, confirms
 * that it is still the active one, composes and checks the new plan, rewrites the executable
 * steps, and then switches the version states and records the change. The order matters, as
 * several later checks read the rewritten steps from the database. An error returns before the
 * commit.
 */
#include "workers/plans/plan_activation.h"

#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "json/value_equality.h"
#include "records/engine/json_forms.h"
#include "run_records/worker_records.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workers/definition/live_run_guard.h"
#include "workers/plans/plan_change_records.h"
#include "workers/editor/plan_editing.h"
#include "workers/plans/plan_materialization.h"
#include "workers/plans/plan_validation.h"
#include "workers/plans/plan_versions.h"
#include "workers/plans/typographic_quotes.h"
#include "workers/views/worker_detail.h"
#include "workers/definition/worker_status.h"

namespace tovik::workers {

namespace {

// Covers a missing draft, a failed lookup and an unreadable parent alike, so the caller cannot
// tell them apart.
constexpr const char* k_draft_gone = "This plan draft is no longer available";

// Gives "Added 1 step" for one and "Added 2 steps" for two.
std::string count_part(std::string_view verb, size_t count) {
    return std::string(verb) + " " + std::to_string(count) + (count == 1 ? " step" : " steps");
}

// Owns its strings, so it stays valid after the statement they were read from is gone.
struct DraftParent {
    std::string id;
    std::string plan_json;
};

Result<DraftParent> find_draft_parent(store::Database& connection, const records::SavePlanDraftInput& input) {
    // The draft must belong to this worker and still be a draft, so one that was already activated
    // is not found again. The inner query brings the parent's plan along in the same row.
    auto lookup = TRY(connection.prepare(
        "SELECT parent_version_id,(SELECT plan_json FROM responsibility_plan_versions p WHERE "
        "p.id=d.parent_version_id) FROM responsibility_plan_versions d WHERE d.id=?1 AND d.worker_id=?2 AND "
        "d.status='draft'"));
    // A store error while binding or stepping is reported as a missing draft, whereas a failure to
    // prepare the statement keeps the store's own text.
    if (!lookup.bind_all(input.draft_version_id, input.worker_id) || !lookup.step().value_or(false))
        return fail(k_draft_gone);
    auto id = lookup.row().text(0);
    auto plan_json = lookup.row().text(1);
    if (!id || !plan_json)
        return fail(k_draft_gone);
    return DraftParent{std::move(*id), std::move(*plan_json)};
}

// If the draft came from version A and B has been activated since, B differs from A and the draft
// is refused. An unknown worker or one without an active version leaves the optional empty, which
// also differs.
Result<> check_draft_is_current(store::Database& connection, std::string_view worker_id,
                                std::string_view parent_id) {
    auto statement = TRY(connection.prepare("SELECT active_plan_version_id FROM workers WHERE id=?1"));
    TRY(statement.bind_all(worker_id));
    std::optional<std::string> active;
    if (TRY(statement.step()))
        active = TRY(statement.row().optional_text(0));
    if (active != parent_id)
        return fail(
            "This task changed after the draft was opened. Reopen it before applying changes so newer work is "
            "preserved.");
    return {};
}

// A step that still waits for an answer cannot be removed from under its question.
Result<> check_removed_steps_have_no_open_question(store::Database& connection, std::string_view worker_id,
                                                   const records::ResponsibilityPlanDefinition& previous,
                                                   const records::ResponsibilityPlanDefinition& next) {
    // Holds views of the ids in `next`, which must not change while the set is in use.
    std::unordered_set<std::string_view> kept;
    for (const records::ResponsibilityPlanStep& step : next.steps)
        kept.insert(step.id);
    auto question = TRY(connection.prepare(
        "SELECT EXISTS(SELECT 1 FROM worker_information_requests WHERE worker_id=?1 AND stage_id=?2 AND status IN "
        "('open','answered'))"));
    for (const records::ResponsibilityPlanStep& step : previous.steps) {
        // Only the id counts: a step that stays in the plan but is switched off is not treated as
        // removed.
        if (kept.contains(step.id))
            continue;
        for (const std::string& stage_id : step.recipe_stage_ids) {
            // One statement serves all stage ids. SQLite does not accept new bindings on a stepped
            // statement until it is reset.
            question.reset();
            TRY(question.bind_all(worker_id, stage_id));
            // SELECT EXISTS yields exactly one row holding 0 or 1, so the row is read without
            // testing whether there is one.
            TRY(question.step());
            if (TRY(question.row().boolean(0)))
                return fail("Answer or cancel the open question for " + curly_quoted(step.title) +
                            " before removing it.");
        }
    }
    return {};
}

}  // namespace

// Steps are matched by id. Going from a, b, c to a, c, d gives "Added 1 step · Removed 1 step ·
// Updated 1 step": d is new, b is gone, and c counts as updated because its order fell from 2 to
// 1.
std::string summarize_plan_changes(std::span<const records::ResponsibilityPlanStep> previous,
                                   std::span<const records::ResponsibilityPlanStep> next) {
    std::unordered_map<std::string_view, const records::ResponsibilityPlanStep*> previous_by_id;
    for (const records::ResponsibilityPlanStep& step : previous)
        previous_by_id.emplace(step.id, &step);
    std::unordered_set<std::string_view> next_ids;
    for (const records::ResponsibilityPlanStep& step : next)
        next_ids.insert(step.id);

    size_t added = 0;
    size_t updated = 0;
    for (const records::ResponsibilityPlanStep& step : next) {
        auto found = previous_by_id.find(step.id);
        if (found == previous_by_id.end()) {
            ++added;
            continue;
        }
        const records::ResponsibilityPlanStep& before = *found->second;
        // Only these four fields count, so a new description alone is no update. A pure move is
        // one: swapping two neighbours makes two updates.
        if (before.enabled != step.enabled || before.order != step.order ||
            !json::values_equal(before.configuration, step.configuration) || before.title != step.title)
            ++updated;
    }
    size_t removed = 0;
    for (const records::ResponsibilityPlanStep& step : previous)
        if (!next_ids.contains(step.id))
            ++removed;

    std::string summary;
    auto add = [&](std::string_view verb, size_t count) {
        if (count == 0)
            return;
        if (!summary.empty())
            summary += " \u00B7 ";
        summary += count_part(verb, count);
    };
    add("Added", added);
    add("Removed", removed);
    add("Updated", updated);
    return summary.empty() ? "No changes" : summary;
}

namespace {

// The worker row's answer to `condition`; the store's no-row text for an unknown worker.
Result<bool> worker_row_holds(store::Database& connection, std::string_view worker_id, std::string_view condition) {
    // The condition becomes part of the SQL text, so it has to be a fixed expression, as both
    // callers pass; values belong in bindings, like the worker id.
    auto statement = TRY(connection.prepare("SELECT " + std::string(condition) + " FROM workers WHERE id=?1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return fail("Query returned no rows");
    return statement.row().boolean(0);
}

Result<bool> worker_is_active(store::Database& connection, std::string_view worker_id) {
    return worker_row_holds(connection, worker_id, "status='active'");
}

}  // namespace

Result<bool> worker_runs_on_schedule(store::Database& connection, std::string_view worker_id) {
    // A paused worker with a schedule answers false, and so does an active one that is started by
    // hand.
    return worker_row_holds(connection, worker_id, "status='active' AND schedule_type!='manual'");
}

Result<records::WorkerDetail> activate_plan_draft(store::Database& connection,
                                                  const records::SavePlanDraftInput& input,
                                                  const std::optional<std::string>& opened_revision) {
    // An immediate transaction takes SQLite's write lock at once, so no other connection can
    // activate a version between the checks and the updates below.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(ensure_worker_free_to_run(connection, input.worker_id, std::nullopt));
    DraftParent parent = TRY(find_draft_parent(connection, input));
    // The draft's changes are applied to its parent's plan; the next check makes sure that this is
    // also the active plan.
    records::ResponsibilityPlanDefinition previous =
        TRY(records::read_from_text<records::ResponsibilityPlanDefinition>(parent.plan_json));
    TRY(check_draft_is_current(connection, input.worker_id, parent.id));
    TRY(check_draft_revision(connection, input.worker_id, input.draft_version_id, opened_revision));

    records::ResponsibilityPlanDefinition plan = compose_draft_plan(previous, input);
    TRY(validate_plan_with_reusable_calls(connection, plan));
    TRY(check_removed_steps_have_no_open_question(connection, input.worker_id, previous, plan));
    // Computed after validation, which takes the plan by reference and may normalise it, so the
    // text describes the plan that gets stored.
    std::string summary = summarize_plan_changes(previous.steps, plan.steps);
    // Comes before the worker's steps are rewritten, while they still belong to the parent
    // version.
    TRY(record_plan_action_snapshots(connection, input.worker_id, parent.id, input.draft_version_id));
    TRY(materialize_plan_steps(connection, input.worker_id, plan, previous.steps));
    // Receives only the worker id, so it must follow materialize_plan_steps to judge the new steps
    // and not the old ones. Missing inputs block the activation only for an active worker with a
    // schedule.
    if (TRY(worker_runs_on_schedule(connection, input.worker_id)))
        if (auto missing_items = TRY(check_create_items_inputs(connection, input.worker_id)))
            return fail(*missing_items);

    // One time serves the wait check, the activation time and the worker's update, so they agree.
    int64_t now = store::now_ms();
    // The changes of an active task take effect at once, so they may not leave it a wait
    // that its next run could only fail on; a draft or paused task is checked when enabled.
    if (TRY(worker_is_active(connection, input.worker_id)))
        TRY(check_waits_can_start(connection, input.worker_id, now));
    // The old version steps down before the draft is raised, so the worker does not have two
    // active versions in between.
    auto supersede = TRY(connection.prepare(
        "UPDATE responsibility_plan_versions SET status='superseded' WHERE worker_id=?1 AND status='active'"));
    TRY(supersede.bind_all(input.worker_id));
    TRY(supersede.run());
    // The draft row itself becomes the active version and keeps its id; its stored plan is
    // replaced by the composed and checked one.
    auto activate = TRY(connection.prepare(
        "UPDATE responsibility_plan_versions SET status='active',plan_json=?2,change_summary=?3,"
        "validation_state='valid',activated_at=?4,template_id=?5,template_version=?6 WHERE id=?1 AND status='draft'"));
    TRY(activate.bind_all(input.draft_version_id, records::serialize_plan_definition(plan), summary, now,
                          plan.template_id, plan.template_version));
    TRY(activate.run());
    // From here on, another draft opened from the same parent fails check_draft_is_current.
    TRY(run_records::set_active_plan_version(connection, input.worker_id, input.draft_version_id, now));

    TRY(record_plan_change_events(connection, input.worker_id, input.draft_version_id, previous, plan, "plan_editor"));
    TRY(store::record_activity(connection, input.worker_id, std::nullopt, "plan_activated", "Plan changes saved.",
                               {{"parentVersionId", parent.id},
                                {"planVersionId", input.draft_version_id},
                                {"summary", summary}}));
    // Read on the same connection before the commit, so it already shows the changes, and a failed
    // read prevents the commit.
    records::WorkerDetail detail = TRY(load_worker_detail(connection, input.worker_id));
    TRY(transaction.commit());
    return detail;
}

}  // namespace tovik::workers
