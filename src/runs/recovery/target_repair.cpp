/*
 * Puts a newly picked page target into the settings of one failed step run and keeps each change
 * as a numbered row. The locator is checked first, then a single immediate transaction covers the
 * checks on the run, the revision comparison, the audit row, the step run's new settings and the
 * activity entry. Since all of these share one write lock, a refusal at any point stores nothing.
 * The windows are told only after the commit.
 */
#include "runs/recovery/target_repair.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "run_records/step_run_transitions.h"
#include "runs/control/focused_run_state.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/text.h"
#include "workers/definition/live_run_guard.h"

namespace tovik::runs {

namespace {

// Both limits count bytes, not characters, and a value of exactly the limit passes.
constexpr std::size_t k_longest_selector = 4096;
constexpr std::size_t k_largest_locator = 16384;
struct RepairContext {
    std::string worker_id;
    std::string step_type;
    std::string label;
    // The settings of the latest repair if there is one, else the step run's snapshot; empty when
    // neither was stored.
    std::optional<std::string> settings;
    std::int64_t attempt_count = 0;
};

// write_repair takes the "selector" member without looking for it again, so this check has to pass
// first.
Result<> check_locator(const nlohmann::json& locator) {
    const nlohmann::json* selector = nullptr;
    if (locator.is_object())
        if (auto found = locator.find("selector"); found != locator.end())
            selector = &*found;
    // The length is taken before trimming, so white space counts towards it; a selector of white
    // space alone is refused.
    if (!selector || !selector->is_string() || selector->get_ref<const std::string&>().size() > k_longest_selector ||
        support::trim_white_space(selector->get_ref<const std::string&>()).empty())
        return fail("Choose a valid page target");
    // The selector's own limit does not bound the other members of the locator, so the whole is
    // measured as the JSON text that would be stored.
    if (json::to_text(locator).size() > k_largest_locator)
        return fail("The selected target is too large. Choose a simpler page element.");
    return {};
}

// Gives nothing unless the profile is still bound to this run and both the run and the step run
// are failed. The snapshots come before the task's present step, so a later edit of the task does
// not change what the step run is taken to be.
Result<std::optional<RepairContext>> load_repair_context(store::Database& connection,
                                                         const records::RepairPickedStepInput& input) {
    return store::query_row(
        connection,
        "SELECT r.worker_id, COALESCE(s.step_type_snapshot, w.step_type, ''), COALESCE(s.label_snapshot, w.label, ''), "
        "COALESCE(s.repair_config_json, s.config_json_snapshot), s.attempt_count "
        "FROM browser_runtime_state b JOIN worker_runs r ON r.id=b.run_id "
        "JOIN worker_step_runs s ON s.worker_run_id=r.id "
        "LEFT JOIN worker_steps w ON w.id=s.worker_step_id "
        "WHERE b.profile_id=?1 AND r.id=?2 AND s.id=?3 AND r.status='failed' AND s.status='failed'",
        [](const store::Row& row) -> Result<RepairContext> {
            return RepairContext{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.optional_text(3)),
                                 TRY(row.integer(4))};
        },
        input.profile_id, input.run_id, input.step_run_id);
}

// Writes the repair and answers its revision; the caller's transaction commits it.
Result<std::int64_t> write_repair(store::Database& connection, const records::RepairPickedStepInput& input) {
    // Looked at before the context is loaded, so a task-call child gets this explanation and not a
    // later refusal.
    if (TRY(store::query_bool(connection,
                                 "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE id=?1 AND execution_mode='call_task')",
                                 input.run_id)))
        return fail("This child runs an immutable version. Edit the original task, save a new reusable version and "
                    "review a new parent run to change its target.");
    auto context = TRY(load_repair_context(connection, input));
    if (!context)
        return fail("This failed step is no longer current. Reopen the run before repairing it.");
    if (!records::takes_browser_target(context->step_type))
        return fail("This step does not use a selectable page target");
    TRY(workers::ensure_worker_free_to_run(connection, context->worker_id, input.profile_id));
    // Zero when the step run has no repair yet, so a first repair must expect 0 and becomes
    // revision 1.
    std::int64_t current = TRY(store::query_integer(
        connection, "SELECT COALESCE(MAX(revision),0) FROM worker_step_target_repairs WHERE worker_step_run_id=?1",
        input.step_run_id));
    // Two windows may both show revision 0: the first to save writes 1, and the second, still
    // expecting 0, is refused here instead of replacing a target it has not seen.
    if (current != input.expected_revision)
        return fail("This target was already repaired. Review the current step before changing it again.");
    if (!context->settings)
        return fail("This older run has no recorded settings. Edit the task and start a new run instead.");
    auto settings = json::read_value_from_text(*context->settings);
    if (!settings || !settings->is_object())
        return fail("The recorded step settings are invalid");
    nlohmann::json repaired = std::move(*settings);
    // Both forms of the target are replaced together so that they name the same element; all other
    // settings keep their values.
    repaired["selector"] = input.locator.at("selector");
    repaired["locators"] = input.locator;
    // Adding one to the largest value would be signed overflow, which is undefined.
    if (current == std::numeric_limits<std::int64_t>::max())
        return fail("Too many target repairs");
    std::int64_t revision = current + 1;
    std::string repaired_text = json::to_text(repaired);

    // The row keeps the settings before and after. For a second repair, "before" is the result of
    // the first, so the rows form a chain back to the snapshot.
    auto insert = TRY(connection.prepare(
        "INSERT INTO worker_step_target_repairs(id,worker_step_run_id,revision,before_config_json,after_config_json,"
        "after_attempt,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7)"));
    TRY(insert.bind_all(store::new_id("target-repair"), input.step_run_id, revision, *context->settings,
                        repaired_text, context->attempt_count, store::now_ms()));
    TRY(insert.run());
    // A false answer fails the call, which also rolls back the audit row just inserted.
    if (!TRY(run_records::set_step_run_repair(connection, input.step_run_id, repaired_text)))
        return fail("This failed step is no longer current. Reopen the run before repairing it.");
    TRY(store::record_activity(connection, context->worker_id, input.run_id, "run_target_repaired",
                               "Target repaired for \u201c" + context->label + "\u201d in this run.",
                               {{"stepRunId", input.step_run_id},
                                {"revision", revision},
                                {"afterAttempt", context->attempt_count},
                                {"scope", "this_run_only"}}));
    return revision;
}

}  // namespace

Result<std::int64_t> repair_picked_step(const platform::shell::AppHandle& app,
                                        const records::RepairPickedStepInput& input) {
    std::int64_t revision = 0;
    {
        // Declared before the transaction so that it outlives it: a transaction left without a
        // commit needs the connection to roll back.
        auto connection = TRY(store::open_database());
        TRY(check_locator(input.locator));
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        revision = TRY(write_repair(connection, input));
        TRY(transaction.commit());
    }
    // By now the scope above has released the connection and the repair is committed.
    if (app.valid())
        emit_focused_run_state(app, input.profile_id, input.run_id);
    return revision;
}

}  // namespace tovik::runs
