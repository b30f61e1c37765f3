/*
 * Steps a task back from its active plan version to that version's parent, by writing a new active
 * version that holds the parent's plan. One builder reads both versions, the saved and present
 * action settings, the library version and the release binding, and condenses them into a digest.
 * The review runs the builder in a transaction that is never committed and answers JSON. The undo
 * runs it again in an immediate transaction, compares digests, and only then rewrites the steps
 * and the plan history. Because the new version's parent is the one just undone, a second undo
 * returns to it and counts as a redo.
 */
#include "marketplace/plan_rollback.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_equality.h"
#include "marketplace/installation_records.h"
#include "marketplace/library_plan_updates.h"
#include "records/engine/json_forms.h"
#include "run_records/worker_records.h"
#include "steps/vocabulary.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/crypto.h"
#include "workers/plans/action_identities.h"
#include "workers/definition/live_run_guard.h"
#include "workers/plans/plan_change_records.h"
#include "workers/plans/plan_validation.h"
#include "workers/plans/plan_versions.h"
#include "workers/views/worker_detail.h"
#include "workers/definition/worker_queries.h"

namespace tovik::marketplace {

namespace {

constexpr const char* k_signed_release_unavailable = "The signed release needed to restore this plan is unavailable.";
constexpr const char* k_invalid_action =
    "The saved task has a missing or invalid action. Open the task editor to review its settings.";

// The target's signed release when either version is bound to one. A target without a
// binding of its own, such as the plan an import installed, runs under the installation's
// release, which comes back with it; the undo binds the new version to it explicitly, since
// the new version would otherwise inherit the binding of the version it replaces.
Result<std::optional<marketplace::BoundSignedRelease>> restored_signed_release(
    store::Database& connection, std::string_view worker_id, const PlanRollback& rollback,
    const std::optional<records::TrustConfiguration>& trust) {
    // Both bindings are looked up because either one alone is enough to require a signed release.
    // Only when neither version has one does the undo go on without a release.
    auto current = TRY(marketplace::load_signed_plan_binding(connection, worker_id, rollback.current.id));
    auto target = TRY(marketplace::load_signed_plan_binding(connection, worker_id, rollback.target.id));
    if (!current && !target)
        return std::optional<marketplace::BoundSignedRelease>{};
    // Reached only when the current version is bound and the target is not, so the release comes
    // from the installation instead.
    if (!target) {
        auto installed = marketplace::installed_release_binding(connection, worker_id, trust);
        // A failed lookup and an absent binding get the same sentence, so the underlying error
        // text does not reach the user from here.
        if (!installed || !*installed)
            return fail(k_signed_release_unavailable);
        target = std::move(*installed);
    }
    // Whichever binding was chosen, it must verify with the given trust configuration before
    // anything is restored under it. The current version's own binding is not verified here.
    auto verified = marketplace::verify_bound_signed_release(connection, *target, trust);
    if (!verified)
        return fail(k_signed_release_unavailable);
    return std::optional<marketplace::BoundSignedRelease>{std::move(*verified)};
}

// Answers nothing when the version has no row in the library updates, meaning that undoing it has
// no recorded package version to go back to.
Result<std::optional<int64_t>> library_from_version(store::Database& connection, std::string_view version_id) {
    auto statement =
        TRY(connection.prepare("SELECT from_version FROM task_library_plan_updates WHERE plan_version_id=?1"));
    TRY(statement.bind_all(version_id));
    if (!TRY(statement.step()))
        return std::optional<int64_t>{};
    return std::optional<int64_t>(TRY(statement.row().integer(0)));
}

// Picks the action settings to bring back: an override recorded for the version being undone wins
// over the target's own snapshot. The outer query reads the target's snapshot row, so without that
// row the result is empty and the call fails, even if an override exists.
Result<std::vector<records::WorkerStep>> saved_action_settings(store::Database& connection,
                                                               std::string_view target_id,
                                                               std::string_view current_id) {
    auto statement = TRY(connection.prepare(
        "SELECT COALESCE((SELECT settings_json FROM plan_rollback_action_overrides WHERE change_plan_id=?2),"
        "settings_json) FROM plan_action_snapshots WHERE plan_version_id=?1"));
    TRY(statement.bind_all(target_id, current_id));
    if (!TRY(statement.step()))
        return fail("This version has no saved action settings. Open the task editor to review the current plan.");
    auto text = statement.row().text(0);
    if (!text)
        return fail("The saved action snapshot is unreadable.");
    auto actions = records::read_from_text<std::vector<records::WorkerStep>>(*text);
    if (!actions)
        return fail("The saved action snapshot is unreadable.");
    return std::move(*actions);
}

// Compares parsed values, so {"a":1} and { "a": 1 } count as the same settings and give no change
// line. If either side does not parse, only identical text counts as equal.
bool same_settings(const std::string& left, const std::string& right) {
    auto a = tovik::json::parse(left);
    auto b = tovik::json::parse(right);
    if (a && b)
        return tovik::json::values_equal(*a, *b);
    return left == right;
}

// "Label · enable, restore position" for an action that differs from the step it restores.
std::optional<std::string> change_line(const records::WorkerStep& restore, const records::WorkerStep& current) {
    std::vector<std::string> differences;
    // Each phrase names what the undo will do, not the present state: a saved action that was
    // enabled and is now disabled reads "enable".
    if (restore.is_enabled != current.is_enabled)
        differences.emplace_back(restore.is_enabled ? "enable" : "disable");
    if (restore.position != current.position)
        differences.emplace_back("restore position");
    if (restore.step_type != current.step_type)
        differences.emplace_back("restore action type");
    if (restore.label != current.label)
        differences.emplace_back("restore name");
    if (!same_settings(restore.config_json, current.config_json))
        differences.emplace_back("restore settings");
    if (differences.empty())
        return std::nullopt;
    // The line carries the restored label, so an action renamed since appears under the name it is
    // about to get back.
    std::string line = restore.label + " \u00B7 ";
    for (size_t index = 0; index < differences.size(); ++index)
        line += (index == 0 ? "" : ", ") + differences[index];
    return line;
}

// Builds the full list of steps the task will have after the undo: the saved actions as they were,
// then each present step the saved list lacks, disabled and placed after them. Covering every
// present step matters, because applying the list first moves all of them out of the way.
Result<std::vector<records::WorkerStep>> restore_actions_for(std::string_view worker_id,
                                                             const std::vector<records::WorkerStep>& saved,
                                                             const std::vector<records::WorkerStep>& current) {
    // The keys are views into the step IDs of the caller's list, so that list must stay alive and
    // unchanged while the map is used.
    std::unordered_map<std::string_view, const records::WorkerStep*> current_by_id;
    for (const records::WorkerStep& step : current)
        current_by_id.emplace(step.id, &step);
    std::unordered_set<std::string_view> seen_ids;
    std::unordered_set<int64_t> seen_positions;
    for (const records::WorkerStep& action : saved) {
        // A saved action must still exist as a present step, since applying only updates rows and
        // never inserts them. The set insertions double as duplicate checks: a second action at
        // position 1 fails here. Negative positions are refused because applying uses that range
        // for parked steps.
        if (!current_by_id.contains(action.id) || !seen_ids.insert(action.id).second || action.position < 0 ||
            !seen_positions.insert(action.position).second || !steps::is_supported_step_type(action.step_type) ||
            !tovik::json::parse(action.config_json))
            return fail(k_invalid_action);
        if (action.worker_id != worker_id)
            return fail("The saved actions cannot be matched to the task plan.");
    }

    std::vector<records::WorkerStep> restore = saved;
    // Starting at -1 lets an empty saved list give the first remaining step position 0. With saved
    // positions 0 and 2, two newer steps get 3 and 4; the gap at 1 is kept.
    int64_t highest = -1;
    for (const records::WorkerStep& action : saved)
        highest = std::max(highest, action.position);
    for (const records::WorkerStep& step : current) {
        if (seen_ids.contains(step.id))
            continue;
        // Checked before the increment below, which would otherwise overflow a signed integer.
        if (highest == std::numeric_limits<int64_t>::max())
            return fail("The saved action positions are out of range.");
        // A step added after the target version was saved is kept in the task with its settings,
        // but switched off.
        records::WorkerStep newer = step;
        newer.is_enabled = false;
        newer.position = ++highest;
        restore.push_back(std::move(newer));
    }
    return restore;
}

// Hashes one array text of six parts in a fixed order: current version, target version, saved
// actions, present actions, library version and release identity. Absent values are written as
// null, so each part keeps its place. Any reordering or change in how a part is written changes
// the digest and makes reviews already shown fail the undo's check.
std::string rollback_digest(const PlanRollback& rollback, const std::vector<records::WorkerStep>& saved,
                            const std::vector<records::WorkerStep>& current) {
    std::string text = "[";
    text += records::write_responsibility_plan_version_json(rollback.current);
    text += ',';
    text += records::write_responsibility_plan_version_json(rollback.target);
    text += ',';
    text += records::write_text(saved);
    text += ',';
    text += records::write_text(current);
    text += ',';
    text += rollback.library_version ? std::to_string(*rollback.library_version) : "null";
    text += ',';
    text += rollback.signed_release
                ? nlohmann::json(marketplace::signed_release_identity(rollback.signed_release->binding)).dump()
                : "null";
    text += ']';
    return support::sha256_hex(text);
}

Result<> apply_rollback_actions(store::Database& connection, std::string_view worker_id,
                                const PlanRollback& rollback) {
    // Parks every step at a negative position first: 0, 1, 2 become -1, -2, -3. Restored positions
    // are never negative, so swapping two steps does not put both at one position midway.
    auto aside = TRY(connection.prepare("UPDATE worker_steps SET position=-1-position WHERE worker_id=?1"));
    TRY(aside.bind_all(worker_id));
    TRY(aside.run());
    int64_t now = store::now_ms();
    auto restore = TRY(connection.prepare(
        "UPDATE worker_steps SET position=?3,step_type=?4,label=?5,config_json=?6,is_enabled=?7,updated_at=?8 "
        "WHERE worker_id=?1 AND id=?2"));
    // One prepared statement serves all the actions, and is reset before each new set of values is
    // bound.
    for (const records::WorkerStep& action : rollback.restore_actions) {
        restore.reset();
        TRY(restore.bind_all(worker_id, action.id, action.position, action.step_type, action.label,
                             action.config_json, action.is_enabled, now));
        TRY(restore.run());
        // No changed row means the step is gone. Failing here leaves the caller's transaction
        // uncommitted, so the parked positions are not kept either.
        if (connection.changes() == 0)
            return fail("A saved action is no longer available. Review the task again.");
    }
    return {};
}

}  // namespace

Result<PlanRollback> build_plan_rollback(store::Database& connection, std::string_view worker_id,
                                         const std::optional<records::TrustConfiguration>& trust) {
    // The live-run guard comes first, so a task that is not free to run is refused before any plan
    // is read.
    TRY(workers::ensure_worker_free_to_run(connection, worker_id, std::nullopt));
    // No worker, no pointer and an unreadable pointer all mean there is no plan to step back from.
    std::optional<std::string> active_id;
    auto pointer = connection.prepare("SELECT active_plan_version_id FROM workers WHERE id=?1");
    if (pointer && pointer->bind_all(worker_id) && pointer->step().value_or(false))
        active_id = pointer->row().optional_text(0).value_or(std::nullopt);
    if (!active_id)
        return fail("This task has no active plan.");

    PlanRollback rollback;
    rollback.current = TRY(workers::load_plan_version(connection, *active_id));
    if (!rollback.current.parent_version_id)
        return fail("This task has no earlier saved plan.");
    rollback.target = TRY(workers::load_plan_version(connection, *rollback.current.parent_version_id));
    // Versions are loaded by ID alone, so their owner is checked here, as is the worker named
    // inside the target's plan. The version the worker points to must also have the status
    // 'active', so the pointer and the history have to agree.
    if (rollback.current.worker_id != worker_id || rollback.target.worker_id != worker_id ||
        rollback.target.plan->worker_id != worker_id || rollback.current.status != "active")
        return fail("The saved plan history does not match this task.");
    // The target is validated again against the present store instead of relying on its earlier
    // check. Working on a copy keeps the loaded plan as it was, since that is what the digest
    // covers and the undo stores.
    records::ResponsibilityPlanDefinition checked = rollback.target.plan;
    TRY(workers::validate_plan_with_reusable_calls(connection, checked));

    std::vector<records::WorkerStep> saved =
        TRY(saved_action_settings(connection, rollback.target.id, rollback.current.id));
    // Looked up by the current version, because that is the one being undone. This and the signed
    // release must be filled in before the digest is taken, as both are part of it.
    rollback.library_version = TRY(library_from_version(connection, rollback.current.id));
    rollback.signed_release = TRY(restored_signed_release(connection, worker_id, rollback, trust));

    std::vector<records::WorkerStep> current = TRY(workers::load_worker_steps(connection, worker_id));
    rollback.restore_actions = TRY(restore_actions_for(worker_id, saved, current));
    // The identity check sees the complete restored list, including newer steps that will be
    // switched off. Plans of this one template skip it.
    if (rollback.target.plan->template_id != "marketing-assistant")
        TRY(workers::validate_plan_action_identities(rollback.target.plan, rollback.restore_actions));

    rollback.digest = rollback_digest(rollback, saved, current);
    std::unordered_map<std::string_view, const records::WorkerStep*> current_by_id;
    for (const records::WorkerStep& step : current)
        current_by_id.emplace(step.id, &step);
    // The lookup cannot miss: saved IDs were checked against the present steps, and the remaining
    // entries were copied from them. A step added since the target typically shows up as
    // "disable", with "restore position" if it also moves.
    for (const records::WorkerStep& action : rollback.restore_actions)
        if (auto line = change_line(action, *current_by_id.at(action.id)))
            rollback.change_lines.push_back(std::move(*line));
    return rollback;
}

nlohmann::json plan_rollback_review(const PlanRollback& rollback) {
    // Counts the actions that will be enabled after the undo, not those enabled now.
    size_t enabled = std::count_if(rollback.restore_actions.begin(), rollback.restore_actions.end(),
                                   [](const records::WorkerStep& action) { return action.is_enabled; });
    return {
        {"actionChanges", rollback.change_lines},
        {"digest", rollback.digest},
        {"enabledActions", enabled},
        {"fromVersion", rollback.current.version_number},
        {"libraryVersion", rollback.library_version ? nlohmann::json(*rollback.library_version) : nlohmann::json()},
        {"redo", rollback.current.source == "undo"},
        {"restoredScope", rollback.signed_release
                              ? marketplace::release_scope_to_json(rollback.signed_release->scope)
                              : nlohmann::json()},
        {"toVersion", rollback.target.version_number},
    };
}

Result<nlohmann::json> review_plan_rollback(store::Database& connection, std::string_view worker_id,
                                            std::string_view expected_plan_id,
                                            const std::optional<records::TrustConfiguration>& trust) {
    // A read snapshot only: the transaction is never committed.
    auto snapshot = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    PlanRollback rollback = TRY(build_plan_rollback(connection, worker_id, trust));
    // Catches a plan that became active after the caller opened the task. The rollback is built
    // first, so its own failures are answered ahead of this one.
    if (rollback.current.id != expected_plan_id)
        return fail("The task changed. Reopen it to review its current plan.");
    return plan_rollback_review(rollback);
}

Result<records::WorkerDetail> undo_plan_change(store::Database& connection, std::string_view worker_id,
                                               const std::optional<std::string>& reviewed_digest,
                                               const std::optional<records::TrustConfiguration>& trust) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    PlanRollback rollback = TRY(build_plan_rollback(connection, worker_id, trust));
    // Without a digest the undo goes ahead on the state just read. With one, a change to a step's
    // settings since the review is enough to refuse it.
    if (reviewed_digest && *reviewed_digest != rollback.digest)
        return fail(
            "The task or its saved actions changed after your review. Review the current version before "
            "continuing.");

    int64_t number = TRY(workers::next_plan_version_number(connection, worker_id));
    std::string id = store::new_id("plan");
    // Must run while the step table still holds the settings from before the undo, because
    // applying the rollback below overwrites them. A later redo reads the snapshot stored for the
    // version being undone.
    TRY(workers::record_plan_action_snapshots(connection, worker_id, rollback.current.id, id));
    if (rollback.signed_release)
        TRY(marketplace::bind_restored_signed_release(connection, worker_id, id, rollback.signed_release->binding));
    TRY(apply_rollback_actions(connection, worker_id, rollback));

    // Say version A is followed by B. Undoing B writes C with A's plan and source "undo"; undoing
    // C restores B's plan as D with source "redo"; undoing D brings back C's plan as an "undo"
    // again. Repeating the call therefore alternates between the two plans and does not walk
    // further back than A.
    bool redo = rollback.current.source == "undo";
    std::string_view source = redo ? "redo" : "undo";
    std::string_view summary = redo ? "Reapplied the saved plan changes." : "Undid the most recent plan changes.";
    int64_t now = store::now_ms();
    // The old active version is retired before the new one is inserted, so the worker does not
    // have two active versions at any point.
    auto supersede = TRY(connection.prepare(
        "UPDATE responsibility_plan_versions SET status='superseded' WHERE worker_id=?1 AND status='active'"));
    TRY(supersede.bind_all(worker_id));
    TRY(supersede.run());
    const records::ResponsibilityPlanDefinition& plan = rollback.target.plan;
    auto insert = TRY(connection.prepare(
        "INSERT INTO responsibility_plan_versions (id, worker_id, version_number, parent_version_id, status, "
        "plan_json, change_summary, source, actor, validation_state, created_at, activated_at, template_id, "
        "template_version) VALUES (?1, ?2, ?3, ?4, 'active', ?5, ?6, ?7, 'user', 'valid', ?8, ?8, ?9, ?10)"));
    // The parent is the version being undone, not the target's parent. This link is what lets the
    // next call find its way back to the undone plan.
    TRY(insert.bind_all(id, worker_id, number, rollback.current.id, records::serialize_plan_definition(plan), summary,
                        source, now, plan.template_id, plan.template_version));
    TRY(insert.run());
    // Moves the pointer from which the next rollback starts. It has to change together with the
    // statuses above, or the builder would refuse the history as not matching.
    TRY(run_records::set_active_plan_version(connection, worker_id, id, now));
    TRY(marketplace::restore_library_installation_on_undo(connection, worker_id, rollback.current.id, id, trust));
    TRY(workers::record_plan_change_events(connection, worker_id, id, rollback.current.plan, plan, source));
    TRY(store::record_activity(connection, worker_id, std::nullopt, redo ? "plan_redo" : "plan_undo", summary,
                               {{"planVersionId", id}, {"restoredFrom", rollback.target.id}}));
    // Read inside the transaction, so it already shows the new plan and steps. If loading fails,
    // the commit below is not reached and the whole undo is dropped.
    records::WorkerDetail detail = TRY(workers::load_worker_detail(connection, worker_id));
    TRY(transaction.commit());
    return detail;
}

}  // namespace tovik::marketplace
