/*
 * Copies a target repair that succeeded in a run into a new draft of the task's plan. One
 * immediate transaction confirms the active version, that no draft exists and the repair's
 * revision, then finds the plan step behind the repaired step run, directly or through its
 * repeated group, and changes the target in a copy of the plan. The copy must pass validation
 * before it is stored, and the draft is loaded again after the commit. A target is replaced only
 * where the worker step's settings still agree with the run's snapshot, so an edit made since the
 * run is not overwritten.
 */
#include "runs/recovery/target_repair_draft.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_target.h"
#include "json/parse.h"
#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "runs/json_lists.h"
#include "runs/local/repeat_children.h"
#include "steps/step_type_table.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workers/plans/plan_validation.h"
#include "workers/plans/plan_versions.h"
#include "workers/definition/worker_queries.h"

namespace tovik::runs {

namespace {

constexpr const char* k_group_changed =
    "The repeated group changed after this run. Edit the group to review its saved steps.";

// Both lack the key, or both hold equal values (a key holding null differs from none).
bool agree_on(const nlohmann::json& left, const nlohmann::json& right, const char* key) {
    const nlohmann::json* a = json::object_member(left, key);
    const nlohmann::json* b = json::object_member(right, key);
    if (!a || !b)
        return !a && !b;
    return json::values_equal(*a, *b);
}

// A repair replaces both keys, so a difference in either one counts as a changed target.
bool agree_on_target(const nlohmann::json& left, const nlohmann::json& right) {
    return agree_on(left, right, "selector") && agree_on(left, right, "locators");
}

// The entry of `bodySteps` whose "id" is the body step id, or nullptr.
nlohmann::json* body_entry(nlohmann::json& settings, const std::string& body_step_id) {
    // The key is looked for first because the subscript on a mutable object would insert a null
    // "bodySteps" into settings that lack it.
    nlohmann::json* list =
        settings.is_object() && settings.contains("bodySteps") ? &settings["bodySteps"] : nullptr;
    if (!list || !list->is_array())
        return nullptr;
    nlohmann::json::array_t& entries = list->get_ref<nlohmann::json::array_t&>();
    const nlohmann::json* found = runs::json_list_contains_id(body_step_id, entries);
    // The search gives a pointer to a const entry; its distance from the start of the array gives
    // the index of the mutable one, for example 2 for the third entry. The result points into
    // `settings` and holds only while that array is not resized.
    return found ? &entries[static_cast<size_t>(found - entries.data())] : nullptr;
}

// Decides whether one saved copy of a body step is still the step that ran: same type, readable
// settings and the same target as the snapshot. repair_group_body_step applies it to both the
// worker step's copy and the plan's.
Result<> check_body_entry(const nlohmann::json& entry, const RepairedStepRun& run,
                          const nlohmann::json& snapshot) {
    const nlohmann::json* step_type = json::object_member(entry, "stepType");
    if (!step_type || !step_type->is_string() || *step_type != run.step_type_snapshot)
        return fail("The repeated step changed after this run. Edit the group to review its saved steps.");
    const nlohmann::json* config = json::object_member(entry, "config");
    if (!config || !config->is_object())
        return fail("The repeated step has no readable saved settings.");
    // Comes before the comparison because such a target is refused even when it is unchanged: a
    // fixed element would take the place of a template that varies by item.
    if (target_uses_item_template(*config))
        return fail(
            "This repeated step uses an item-specific target. Edit the repeated group to update its target "
            "binding; "
            "one item's repaired target cannot replace it for every item.");
    if (!agree_on_target(*config, snapshot))
        return fail(
            "The saved target in the repeated group changed after this run. Edit the group to review its "
            "current "
            "target.");
    return {};
}

// Repairs a step inside a repeated group, whose settings lie in the group's "bodySteps" and not in
// a plan step of their own. `current` is taken by value because body_entry needs mutable settings;
// nothing is written to it.
Result<> repair_group_body_step(records::ResponsibilityPlanStep& plan_step,
                                const records::WorkerStep& worker_step, nlohmann::json current,
                                const runs::RepeatBodyStep& body, const RepairedStepRun& run,
                                const nlohmann::json& snapshot, const nlohmann::json& repaired) {
    // The worker step and the plan step must both still be a repeated group, since an entry is
    // looked up in each.
    if (worker_step.step_type != records::step_types::repeat_items ||
        plan_step.display_type != records::step_types::repeat_items)
        return fail(k_group_changed);
    nlohmann::json* worker_entry = body_entry(current, body.body_step_id);
    if (!worker_entry)
        return fail(
            "The repaired step is no longer in the repeated group. Edit the group to review its saved "
            "steps.");
    nlohmann::json* plan_entry = body_entry(plan_step.configuration, body.body_step_id);
    if (!plan_entry)
        return fail(
            "The repaired step has no current repeated-group template. Edit the group to review its saved "
            "steps.");
    // The worker step's own entry is checked first; only the plan's entry changes.
    TRY(check_body_entry(*worker_entry, run, snapshot));
    // The plan holds its own copy of the body step, which may differ from the worker step's, so
    // agreement of one does not prove the other.
    TRY(check_body_entry(*plan_entry, run, snapshot));
    // `plan_entry` points into the plan step's configuration, so this call works on the caller's
    // plan and needs no copying back.
    return browser::normalize_action_target_settings((*plan_entry)["config"], repaired);
}

// Repairs a step that stands on its own in the plan. The comparison uses the worker step's
// settings, while the write goes to the plan step's configuration, under a key that depends on the
// kind of step.
Result<> repair_plan_step(records::ResponsibilityPlanStep& plan_step, const nlohmann::json& current,
                          const nlohmann::json& snapshot, const nlohmann::json& repaired) {
    if (!agree_on_target(current, snapshot))
        return fail("The saved target changed after this run. Review the current task instead.");
    nlohmann::json& configuration = plan_step.configuration;
    bool website_action = steps::holds_browser_target(plan_step.display_type);
    bool custom = plan_step.display_type == records::step_types::custom_action;
    if (!website_action && !custom)
        return fail("This node does not support saving a browser target.");
    // Settings of another kind cannot take the target entry.
    if (!configuration.is_object() && !configuration.is_null())
        return fail("Review this website action's settings in the task editor before changing its target.");
    if (website_action) {
        // Checked before the assignment, so a target that is refused leaves the configuration as
        // it was. A null configuration becomes an object when the key is set.
        TRY(browser::check_browser_target(repaired));
        configuration["browserTarget"] = repaired;
        return {};
    }
    // Works on a copy that starts as null when the step has no "functionConfig"; it goes back into
    // the configuration only after the target was accepted.
    nlohmann::json function_config = nullptr;
    if (const nlohmann::json* given = json::object_member(configuration, "functionConfig"))
        function_config = *given;
    TRY(browser::normalize_action_target_settings(function_config, repaired));
    configuration["functionConfig"] = std::move(function_config);
    return {};
}

// Does the checks and writes of the draft and answers its id. The caller must hold the transaction
// and commit it. `active` is filled here and serves both as the version to compare with and as the
// base of the new draft.
Result<std::string> draft_in_transaction(store::Database& connection, const TargetRepairRequest& request,
                                         records::ResponsibilityPlanVersion& active) {
    auto worker = TRY(workers::query_worker_summary(connection, request.worker_id));
    if (!worker)
        return fail("Task not found");
    active = TRY(workers::ensure_active_plan_version(connection, *worker));
    // The request names the version it was made against; if another has become active since, its
    // repair may no longer fit the plan.
    if (active.id != request.expected_plan_version_id)
        return fail("This task changed. Reopen the run and review its current settings.");
    if (TRY(workers::worker_has_plan_draft(connection, request.worker_id)))
        return fail("Finish or discard the existing task draft before saving a repaired target.");
    // The run must belong to the version just confirmed, so a repair made in a run of an older
    // version finds nothing here.
    auto run = TRY(load_repaired_step_run(connection, request.step_run_id, request.worker_id, active.id));
    if (!run)
        return fail(
            "Only a successful repaired step from this task version can be saved. Finish the run first.");
    // If the step was repaired twice, the highest revision is 2 and a request that still shows 1
    // is refused, because the settings read here are those of the later repair.
    if (run->highest_revision != request.expected_revision)
        return fail("This repair changed. Reopen the run before saving it.");
    nlohmann::json snapshot = TRY(json::parse(run->snapshot_json));
    nlohmann::json repair = TRY(json::parse(run->repair_json));

    auto body = TRY(runs::repeat_body_step_of_step_run(connection, request.step_run_id, run->run_id));
    // The plan knows a step inside a repeated group only through the group's worker step, so that
    // id is looked up below and the body step is found later within the group's settings. The
    // reference stays valid because `body` and `run` live to the end of the function.
    const std::string& target_step_id = body ? body->group_worker_step_id : run->worker_step_id;

    std::vector<records::WorkerStep> worker_steps =
        TRY(workers::load_worker_steps(connection, request.worker_id));
    auto worker_step = std::ranges::find(worker_steps, target_step_id, &records::WorkerStep::id);
    if (worker_step == worker_steps.end())
        return fail("The repaired action is no longer in this task");
    nlohmann::json current = TRY(json::parse(worker_step->config_json));

    // A copy takes the change, so `active` still holds the unrepaired plan when it is passed on as
    // the base.
    records::ResponsibilityPlanDefinition plan = active.plan;
    auto plan_step = std::ranges::find_if(plan.steps, [&](const records::ResponsibilityPlanStep& step) {
        // A plan step is matched by the worker steps it lists, not by its own id.
        return std::ranges::find(step.worker_step_ids, target_step_id) != step.worker_step_ids.end();
    });
    if (plan_step == plan.steps.end())
        return fail("The repaired action has no current plan node");
    // The target goes into the plan step's single configuration, so with two worker steps behind
    // it the change could not be confined to the repaired one.
    if (plan_step->worker_step_ids.size() != 1)
        return fail("Review this grouped website action in the task editor before changing its target.");
    // The picked locator as a whole becomes the new target; the repair's other settings are not
    // carried into the plan.
    const nlohmann::json* locators = json::object_member(repair, "locators");
    if (!locators)
        return fail("The repair has no recorded target");
    nlohmann::json repaired = *locators;

    // Either branch changes `plan` in place through the iterator. The group branch may take
    // `current` by move because nothing below reads it.
    if (body)
        TRY(repair_group_body_step(*plan_step, *worker_step, std::move(current), *body, *run, snapshot,
                                   repaired));
    else
        TRY(repair_plan_step(*plan_step, current, snapshot, repaired));

    // Runs on the changed plan and before the insert, so a plan that fails validation never
    // becomes a draft.
    TRY(workers::validate_plan_with_reusable_calls(connection, plan));
    std::string draft_id = TRY(workers::insert_plan_version(connection, request.worker_id, active, plan,
                                                            "Review successful target repair"));
    // The body step id is null for a step outside a repeated group, so the key is present in
    // either case.
    nlohmann::json metadata = {
        {"stepRunId", request.step_run_id},
        {"revision", request.expected_revision},
        {"draftVersionId", draft_id},
        {"repeatedBodyStepId", body ? nlohmann::json(body->body_step_id) : nlohmann::json(nullptr)},
    };
    TRY(store::record_activity(connection, request.worker_id, run->run_id, "target_repair_drafted",
                               "Successful target repair copied to a draft for review.", metadata));
    return draft_id;
}

}  // namespace

Result<records::ResponsibilityPlanVersion> draft_successful_target_repair(
    store::Database& connection, const TargetRepairRequest& request) {
    std::string draft_id;
    {
        // Immediate takes the write lock before the first read, so no other connection can add a
        // draft or a repair between the checks and the insert.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        records::ResponsibilityPlanVersion active;
        // Leaving this scope without a commit rolls back, also what finding the active
        // version may have written.
        draft_id = TRY(draft_in_transaction(connection, request, active));
        TRY(transaction.commit());
    }
    // Reads the stored draft back once it is committed. If this load fails, the caller gets the
    // error although the draft exists, and another request would then meet the check for an
    // existing draft.
    return workers::load_plan_version(connection, draft_id);
}

Result<records::ResponsibilityPlanVersion> draft_successful_target_repair(
    const TargetRepairRequest& request) {
    store::Database connection = TRY(store::open_database());
    return draft_successful_target_repair(connection, request);
}

// The step run must be completed, but its run need only have ended: a repaired step that succeeded
// can be saved even if a later step failed or the run was cancelled. Gives nothing when the step
// run has no repaired settings or belongs to another worker or version.
Result<std::optional<RepairedStepRun>> load_repaired_step_run(store::Database& connection,
                                                              std::string_view step_run_id,
                                                              std::string_view worker_id,
                                                              std::string_view plan_version_id) {
    auto statement = TRY(connection.prepare(
        "SELECT sr.worker_step_id,sr.config_json_snapshot,sr.repair_config_json,(SELECT MAX(revision) FROM "
        "worker_step_target_repairs WHERE worker_step_run_id=sr.id),r.id,COALESCE(sr.step_type_snapshot,'') "
        "FROM "
        "worker_step_runs sr JOIN worker_runs r ON r.id=sr.worker_run_id WHERE sr.id=?1 AND r.worker_id=?2 "
        "AND "
        "sr.status='completed' AND r.status IN ('completed','failed','cancelled') AND r.plan_version_id=?3 "
        "AND "
        "sr.repair_config_json IS NOT NULL"));
    TRY(statement.bind_all(step_run_id, worker_id, plan_version_id));
    if (!TRY(statement.step()))
        return std::optional<RepairedStepRun>{};
    store::Row row = statement.row();
    RepairedStepRun run;
    run.worker_step_id = TRY(row.text(0));
    run.snapshot_json = TRY(row.text(1));
    run.repair_json = TRY(row.text(2));
    run.highest_revision = TRY(row.integer(3));
    run.run_id = TRY(row.text(4));
    // Empty when the step run kept no type. In a repeated group, check_body_entry then refuses any
    // entry whose type is not empty too.
    run.step_type_snapshot = TRY(row.text(5));
    return std::optional<RepairedStepRun>(std::move(run));
}

// Zero means no repair so far, the same count that write_repair compares with the expected
// revision.
Result<int64_t> last_target_repair_revision(store::Database& connection, std::string_view step_run_id) {
    return store::query_integer(
        connection, "SELECT COALESCE(MAX(revision),0) FROM worker_step_target_repairs WHERE worker_step_run_id=?1",
        step_run_id);
}

// Each value is searched as JSON text, so "{{" is found at any depth of the locators. A selector
// such as "#row-{{id}}" gives true, "#row-7" gives false, and a missing key is passed over.
bool target_uses_item_template(const nlohmann::json& settings) {
    for (const char* key : {"selector", "locators"})
        if (const nlohmann::json* value = json::object_member(settings, key))
            if (json::to_text(*value).find("{{") != std::string::npos)
                return true;
    return false;
}

}  // namespace tovik::runs
