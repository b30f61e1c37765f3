/*
 * Moves a repeated group from one item to the next as a chain of checkpoints, with the group's
 * progress held in the database. advance_repeat_group calls advance_once, which rereads the group
 * under a write lock, checks that its body steps are finished and lets record_iteration store the
 * result and expand or complete. That work commits as one transaction or not at all. If it returns
 * an error, record_checkpoint_failure opens a second transaction and ends the group and the run
 * with that error in the message. The first transaction must be gone by then, so the two run one
 * after the other.
 */
#include "repeat_items/repeat_group_advance.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/operations/item_lists.h"
#include "items/live/item_provenance.h"
#include "json/parse.h"
#include "json/writer.h"
#include "records/runs/run_status.h"
#include "repeat_items/repeat_iterations.h"
#include "run_records/attempt_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/runtime_binding_condition.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/row_readers/repeat_group_row_readers.h"
#include "store/sqlite/transaction.h"

namespace tovik::repeat_items {
namespace {

struct ActiveGroup {
    std::string step_run_id;
    std::int64_t current_iteration = 0;
    std::int64_t item_count = 0;
    std::string config_json;
};

// The column numbers follow the SELECT list in read_active_group; reorder the two together.
Result<ActiveGroup> read_active_group_row(const store::Row& row) {
    return ActiveGroup{TRY(row.text(0)), TRY(row.integer(1)), TRY(row.integer(2)), TRY(row.text(3))};
}

struct FailingGroup {
    std::string step_run_id;
    std::string worker_id;
    std::string execution_mode;
};

Result<FailingGroup> read_failing_group_row(const store::Row& row) {
    return FailingGroup{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
}

// The items an iteration hands on: its output when that is a list, else the output's
// `items` list, else none.
nlohmann::json iteration_items(const nlohmann::json& output) {
    if (output.is_array())
        return output;
    // The key is tested before it is read, because operator[] on a const nlohmann object must not
    // be given a missing key.
    if (output.is_object() && output.contains("items") && output["items"].is_array())
        return output["items"];
    return nlohmann::json::array();
}

// Records the finished iteration and expands the next one or completes the group.
Result<> record_iteration(store::Database& connection, const RepeatGroupServices& services,
                          std::string_view run_id, const ActiveGroup& group) {
    nlohmann::json config = TRY(json::parse(group.config_json));
    auto rows = TRY(store::select_repeat_body_steps(connection, group.step_run_id, group.current_iteration));
    // The open-step test in advance_once also passes when an iteration has no children, so an
    // empty result is stopped here; rows.back() below relies on that.
    if (rows.empty())
        return fail("The repeated group has no durable body snapshots. Stop this run and review the task.");

    // The configured step counts only if the setting is a string; otherwise the last row supplies
    // the output. With rows a, b, c and no setting, c is selected.
    std::string selected = config.is_object() && config.contains("outputFromStepId") &&
                                   config["outputFromStepId"].is_string()
                               ? config["outputFromStepId"].get<std::string>()
                               : std::get<0>(rows.back());
    nlohmann::json steps = nlohmann::json::object();
    nlohmann::json output;
    bool any_skipped = false;
    for (const auto& [body_step_id, status, output_json, error, position] : rows) {
        nlohmann::json step_output;
        if (output_json) {
            auto parsed = json::parse(*output_json);
            if (!parsed)
                return fail("A repeated step returned unreadable output.");
            step_output = std::move(*parsed);
        }
        any_skipped = any_skipped || status == "skipped";
        // The output stays null unless the selected step completed. If that step was skipped, the
        // iteration is recorded with a null "output" and an empty "items" list, while the outputs
        // of the other steps are still kept under "steps". The copy has to be made here, before
        // step_output is moved away below.
        if (body_step_id == selected && status == "completed")
            output = step_output;
        steps[body_step_id] = {{"error", error ? nlohmann::json(*error) : nlohmann::json()},
                               {"output", std::move(step_output)},
                               {"status", status}};
    }
    nlohmann::json recorded = {{"steps", std::move(steps)},
                               {"selectedStepId", selected},
                               {"output", output},
                               {"items", iteration_items(output)}};
    recorded = items::attach_item_provenance(std::move(recorded), items::read_item_provenance_list(output));

    std::int64_t now = store::now_ms();
    // One skipped step marks the whole iteration "skipped", even if the others completed.
    auto update = TRY(connection.prepare("UPDATE repeat_item_iterations SET status=?3,output_json=?4,completed_at=?5 "
                                         "WHERE parent_step_run_id=?1 AND iteration_index=?2"));
    TRY(update.bind_all(group.step_run_id, group.current_iteration, any_skipped ? "skipped" : "completed",
                        json::to_text(recorded), now));
    TRY(update.run());

    RepeatGroup place{group.step_run_id, run_id};
    // Iterations count from 0: with an item_count of 3, iteration 1 goes on to expand iteration 2,
    // and iteration 2 gives 2 + 1 >= 3 and completes the group.
    if (group.current_iteration + 1 >= group.item_count)
        return complete_repeat_group(connection, place, now);
    // Runs after the iteration row is updated, so reads on this connection already see the item
    // just finished. The group step thus carries a combined output at each checkpoint, not only at
    // the end.
    nlohmann::json combined = TRY(combine_repeat_outputs(connection, group.step_run_id));
    if (!TRY(run_records::set_iterating_step_run_output(connection, group.step_run_id, json::to_text(combined))))
        return fail("The repeated group changed before it could record its progress.");
    return expand_repeat_iteration(connection, services, place, group.current_iteration + 1,
                                   std::get<4>(rows.back()), now);
}

// The run's group that iterates while the run runs, if any.
Result<std::optional<ActiveGroup>> read_active_group(store::Database& connection, std::string_view run_id,
                                                    std::string_view profile_id) {
    // Read at every step of a run, whether or not it has a group: the binding is tested for
    // the group's row alone.
    static const std::string active_group =
        "SELECT l.parent_step_run_id,l.current_iteration,l.item_count,l.config_json FROM repeat_item_runs l JOIN "
        "worker_runs r ON r.id=l.worker_run_id JOIN worker_step_runs p ON p.id=l.parent_step_run_id WHERE "
        "l.worker_run_id=?1 AND l.profile_id=?2 AND l.status='active' AND p.status='iterating' AND "
        "r.status='running' AND " +
        run_records::run_bound_to_runtime("r", "?2", "running");
    return store::query_row(connection, active_group, read_active_group_row, run_id, profile_id);
}

Result<bool> advance_once(store::Database& connection, const RepeatGroupServices& services, std::string_view run_id,
                          std::string_view profile_id) {
    // Most steps of a run lie in no group: they take the write lock only when a read finds
    // a group to record, and the group is read again under it.
    if (!TRY(read_active_group(connection, run_id, profile_id)))
        return false;
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto group = TRY(read_active_group(connection, run_id, profile_id));
    // Another connection can have advanced or ended the group between the two reads. Returning
    // here drops the transaction uncommitted.
    if (!group)
        return false;
    // Any status other than completed or skipped keeps the iteration open: with two steps
    // completed and a third still unfinished, nothing is recorded and the answer is false.
    if (TRY(store::query_bool(connection,
                              "SELECT EXISTS(SELECT 1 FROM repeat_item_children c JOIN worker_step_runs s ON "
                              "s.id=c.step_run_id WHERE c.parent_step_run_id=?1 AND c.iteration_index=?2 AND s.status "
                              "NOT IN ('completed','skipped'))",
                              group->step_run_id, group->current_iteration)))
        return false;
    // A lost parent invocation or browser binding is an error, not a false answer, so
    // advance_repeat_group goes on to fail the run.
    if (!TRY(services.read_run_call_role(connection, profile_id, run_id)))
        return fail("The child run no longer has a current parent invocation and browser binding.");
    // Called for its failure alone: the authority is not used here, but an error stops the advance
    // before anything is written.
    TRY(services.resolve_child_call_authority(connection, run_id));
    TRY(record_iteration(connection, services, run_id, *group));
    TRY(transaction.commit());
    return true;
}

using store::execute;

// Aborts the group and fails the run, its group step and (outside tests and calls) its
// worker, so the run stops visibly.
Result<> record_checkpoint_failure(store::Database& connection, const RepeatGroupServices& services,
                                   std::string_view run_id, std::string_view profile_id, const std::string& error) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Unlike read_active_group, this query does not ask for an iterating group step or a running
    // run; the guarded transitions below test those. With no row nothing is written, and the
    // caller still answers the first error.
    auto group = TRY(store::query_row(
        connection,
        "SELECT l.parent_step_run_id,r.worker_id,r.execution_mode FROM repeat_item_runs l JOIN worker_runs r ON "
        "r.id=l.worker_run_id JOIN execution_runtime_bindings b ON b.run_id=r.id AND b.worker_id=r.worker_id WHERE "
        "l.worker_run_id=?1 AND l.profile_id=?2 AND l.status='active' AND b.profile_id=?2 AND "
        "b.control_state='running'",
        read_failing_group_row, run_id, profile_id));
    if (!group)
        return {};
    std::string message = "The repeated group could not record its next checkpoint: ";
    message.append(error).append(" Review the task and start a new run.");
    std::int64_t now = store::now_ms();
    TRY(execute(connection, "UPDATE repeat_item_runs SET status='aborted',completed_at=?2 WHERE parent_step_run_id=?1",
                      group->step_run_id, now));
    // Only an iteration still running is failed; items already recorded keep their status and
    // output.
    TRY(execute(connection,
                      "UPDATE repeat_item_iterations SET status='failed',completed_at=?2,error_message=?3 WHERE "
                      "parent_step_run_id=?1 AND status='running'",
                      group->step_run_id, now, message));
    // A group that is no longer iterating has ended by another way; it is left as it is.
    if (!TRY(run_records::fail_step_run(connection, group->step_run_id,
                                        {.from = {records::step_run_statuses::iterating}, .at = now, .error = message})))
        return {};
    TRY(run_records::fail_running_attempts(connection, group->step_run_id, now, message));
    // Only a running run fails here; any other leaves every write above rolled back.
    if (!TRY(run_records::fail_run(connection, run_id,
                                   {.from = {records::run_statuses::running},
                                    .summary = message,
                                    .failed_step = run_records::FailedStepLabel::of_step_run(group->step_run_id),
                                    .at = now})))
        return {};
    if (!records::is_isolated_test_mode(group->execution_mode) && group->execution_mode != "call_task")
        TRY(run_records::mark_worker_needs_attention(connection, group->worker_id, now));
    // Reached only after both the group step and the run have been failed, so the control state
    // and the activity entry are not written for a run that ended another way.
    TRY(services.update_execution_control_state(connection, profile_id, run_id, "needs_attention", now));
    TRY(store::record_activity(connection, group->worker_id, run_id, "repeat_items_checkpoint_failed", message,
                               {{"reason", error}, {"stepRunId", group->step_run_id}}));
    return transaction.commit();
}

}  // namespace

Result<bool> advance_repeat_group(store::Database& connection, const RepeatGroupServices& services,
                                  std::string_view run_id, std::string_view profile_id) {
    auto advanced = advance_once(connection, services, run_id, profile_id);
    // Tests whether the Result holds a value, not the bool inside it, so an ordinary false is
    // returned here as well. Only an error goes on to the failure record.
    if (advanced)
        return advanced;
    // advance_once has returned and its uncommitted transaction is rolled back, so the failure is
    // recorded on top of the last committed checkpoint. If recording it fails too, that second
    // error is answered instead.
    TRY(record_checkpoint_failure(connection, services, run_id, profile_id, advanced.error()));
    return advanced;
}

Result<bool> has_active_repeat_group(store::Database& connection, std::string_view run_id,
                                     std::string_view profile_id) {
    // Reads without the write lock, so the answer can be out of date by the time it is used;
    // advance_repeat_group tests again for itself.
    return TRY(read_active_group(connection, run_id, profile_id)).has_value();
}

}  // namespace tovik::repeat_items
