/*
 * Turns the state of a child run into the end of its task call: the parent's step, attempt and
 * run, the control state and the invocation are written together. The outer function finds the
 * call by child run id and holds one immediate transaction around the decision and the worker's
 * bookkeeping. The decision depends on the invocation's status first and on the child's status
 * second, and a settled call is left as it is, so settling twice does no harm. Parent writes are
 * guarded by the step still waiting for the child, and a refused guard becomes an error that rolls
 * everything back. State is published and the parent advanced only after the commit.
 */
#include "runs/calls/task_call_settlement.h"

#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "repeat_items/repeat_group_stops.h"
#include "run_records/attempt_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/control/execution_control_state.h"
#include "runs/fault_points.h"
#include "runs/control/focused_run_state.h"
#include "runs/advance/live_run_advance.h"
#include "runs/scheduler/run_schedule_resume.h"
#include "runs/calls/task_call_startup_recovery.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "task_calls/invocations/callable_outputs.h"
#include "task_calls/invocations/frozen_invocation.h"
#include "task_calls/invocations/invocation.h"
#include "task_calls/invocations/parent_call_guard.h"
#include "task_calls/invocations/source_receipts.h"

namespace tovik::runs {

namespace {

// 8 MiB, that is 8 * 1024 * 1024 bytes of JSON text. It bounds both the receipts read and the
// finished result; a text of exactly this size is still accepted.
constexpr std::size_t k_largest_call_result = 8'388'608;

// The parent's call step is no longer waiting for this child in its attempt: something else
// settled or ended it, and nothing of this settlement is written.
constexpr std::string_view k_parent_step_moved_on =
    "The calling step is no longer waiting for this child task; its result was not recorded.";

struct ChildOutcome {
    std::string status;
    std::optional<std::string> error_summary;
};

Result<ChildOutcome> read_child_outcome(const store::Row& row) {
    return ChildOutcome{TRY(row.text(0)), TRY(row.optional_text(1))};
}

Result<ChildOutcome> load_child_outcome(store::Database& connection, const task_calls::TaskCallInvocation& invocation) {
    auto child = TRY(store::query_row(connection, "SELECT status,error_summary FROM worker_runs WHERE id=?1",
                                      read_child_outcome, invocation.child_run_id));
    // A call always names its child run, so a missing row is an error and not a child that is
    // still going.
    if (!child)
        return fail("The child run of a task call is missing.");
    return std::move(*child);
}

// The receipts of the child's declared outputs, each (node, key) read once, within 8 MiB
// of recorded values in total.
Result<std::vector<task_calls::SourceReceipt>> read_output_receipts(store::Database& connection,
                                                                    const records::Snapshot& definition,
                                                                    std::string_view child_run_id) {
    std::vector<task_calls::SourceReceipt> receipts;
    // Two outputs may share one source. If "total" and "summary" both come from the same step and
    // key, the receipt is read once and its size counts once.
    std::set<std::pair<std::string, std::string>> read;
    std::size_t total = 0;
    for (const records::OutputPort& port : definition.interface.outputs) {
        if (!read.emplace(port.source.step_id, port.source.output_key).second)
            continue;
        auto receipt = TRY(task_calls::read_source_receipt(connection, child_run_id, port.source.step_id,
                                                           port.source.output_key, task_calls::SourceOrder::any, 0));
        // An output without a receipt is skipped here; whether it was required is decided by the
        // later check of the callable's outputs.
        if (!receipt)
            continue;
        std::size_t size = json::to_text(receipt->value).size();
        // The sum stops at the largest size_t instead of wrapping, because a wrapped total would
        // be small and slip under the limit. With 5 MiB read and another 4 MiB receipt the total
        // is 9 MiB, and the next check refuses it.
        total = size > std::numeric_limits<std::size_t>::max() - total ? std::numeric_limits<std::size_t>::max()
                                                                       : total + size;
        if (total > k_largest_call_result)
            return fail("The child output receipts exceed the 8 MiB read limit");
        receipts.push_back(std::move(*receipt));
    }
    return receipts;
}

// The parent's call step, still waiting for the child in its attempt, completes with
// `output_json` and the parent goes on waiting for nothing.
Result<> complete_call_step(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                            std::string_view output_json, std::int64_t now) {
    // The write takes effect only while the step waits for a child in the very attempt that made
    // the call. If the step was retried or ended meanwhile, no row matches and the error makes the
    // caller roll back, so an old child cannot fill a newer attempt.
    if (!TRY(run_records::complete_step_run(connection, invocation.parent_step_run_id,
                                            {.from = {records::step_run_statuses::waiting_for_child},
                                             .at = now,
                                             .output_json = output_json,
                                             .clears = run_records::StepClears::error,
                                             .in_attempt = invocation.parent_attempt})))
        return fail(std::string(k_parent_step_moved_on));
    TRY(finish_step_attempt(connection, invocation, "completed", now, std::nullopt));
    // The step is done, so the parent's browser or local runtime shows "running" again; the run
    // itself is moved on later, after the commit.
    TRY(update_execution_control_state(connection, invocation.parent_profile_id, invocation.parent_run_id,
                                       "running", now, std::nullopt));
    return {};
}

// The parent step takes the child's result.
Result<> write_completed_call(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                              const nlohmann::json& result, std::int64_t now) {
    std::string text = json::to_text(result);
    // The guarded step goes first: when it refuses, the invocation is not marked completed. Step
    // and invocation store the same text, so the two records of the result agree.
    TRY(complete_call_step(connection, invocation, text, now));
    TRY(store::execute(connection,
                       "UPDATE task_call_invocations SET status='completed',output_json=?2,updated_at=?3,"
                       "settled_at=?3,error_message=NULL WHERE id=?1",
                       invocation.id, text, now));
    return {};
}

Result<CallSettlement> settle_active_call(store::Database& connection,
                                          const task_calls::TaskCallInvocation& invocation, std::int64_t now) {
    // An active call requires a parent that is not paused; a paused parent is an error here, while
    // the paused path below allows it.
    TRY(task_calls::require_parent_call_current(connection, invocation, task_calls::ParentPause::refused));
    ChildOutcome child = TRY(load_child_outcome(connection, invocation));
    // Only a failed child consults the call's failure behaviour. A cancelled child always cancels
    // the call and the parent.
    if (child.status == "failed")
        return apply_child_failure_behavior(
            connection, invocation, child.error_summary.value_or("The child task failed; review its run evidence"),
            now);
    if (child.status == "cancelled") {
        TRY(cancel_task_call(connection, invocation, now, "The child was stopped; the parent call was cancelled",
                             CancelParent::yes));
        return CallSettlement::cancelled;
    }
    // A child that is still running or waiting has nothing to settle yet; a later call decides.
    if (child.status != "completed")
        return CallSettlement::none;
    // The error is deliberately not passed on: a completed child whose result cannot be collected,
    // for instance because a required output is missing, sends the call to review with that error
    // as its message. Passing it on would roll back and leave the call active with nothing to show
    // the user.
    auto result = collect_child_call_result(connection, invocation);
    if (!result) {
        TRY(mark_task_call_needs_review(connection, invocation, result.error(), now));
        return CallSettlement::needs_review;
    }
    TRY(write_completed_call(connection, invocation, *result, now));
    return CallSettlement::completed;
}

// A call the user paused moves only when its child failed or was stopped meanwhile; a
// child that completed is settled once the call is continued.
Result<CallSettlement> settle_paused_call(store::Database& connection,
                                          const task_calls::TaskCallInvocation& invocation, std::int64_t now) {
    ChildOutcome child = TRY(load_child_outcome(connection, invocation));
    // Returns before the parent is checked, so a paused call whose child is still going, or has
    // completed, causes no error.
    if (child.status != "failed" && child.status != "cancelled")
        return CallSettlement::none;
    TRY(task_calls::require_parent_call_current(connection, invocation, task_calls::ParentPause::allowed));
    // The failure behaviour is not consulted while paused: even a call set to "continue" goes to
    // review, so the parent does not move on during the user's pause.
    if (child.status == "failed") {
        TRY(mark_task_call_needs_review(connection, invocation,
                                        child.error_summary.value_or("The child failed while paused; review its evidence"),
                                        now));
        return CallSettlement::needs_review;
    }
    TRY(cancel_task_call(connection, invocation, now, "The child was stopped while its parent was paused",
                         CancelParent::yes));
    return CallSettlement::cancelled;
}

}  // namespace

Result<> finish_step_attempt(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                             std::string_view status, std::int64_t now, std::optional<std::string_view> error) {
    // Passing the call's attempt number keeps a newer attempt of the same step from being closed.
    TRY(run_records::finish_running_attempt(connection, invocation.parent_step_run_id, invocation.parent_run_id,
                                            status, now, error, invocation.parent_attempt));
    return {};
}

Result<CallSettlement> apply_child_failure_behavior(store::Database& connection,
                                                    const task_calls::TaskCallInvocation& invocation,
                                                    std::string_view message, std::int64_t now) {
    // Review comes back before the child's repeat groups are failed below, since the call has not
    // ended and the child may be retried.
    if (invocation.failure_behavior == "pause") {
        TRY(mark_task_call_needs_review(connection, invocation, message, now));
        return CallSettlement::needs_review;
    }
    TRY(repeat_items::fail_repeat_groups_of_run(connection, invocation.child_run_id, now, message));
    if (invocation.failure_behavior == "continue") {
        // The step's output keeps the shape of a successful call, with "call" and "outputs", but
        // the status is "failed" and the outputs are empty. Later steps can tell the failure from
        // the "call" entry.
        nlohmann::json output = {{"call",
                                  {{"childRunId", invocation.child_run_id},
                                   {"error", message},
                                   {"invocationId", invocation.id},
                                   {"status", "failed"}}},
                                 {"outputs", nlohmann::json::object()}};
        std::string text = json::to_text(output);
        // Guarded like a success: the invocation becomes "continued_failed" only if the parent
        // step accepted this output.
        TRY(complete_call_step(connection, invocation, text, now));
        TRY(store::execute(connection,
                           "UPDATE task_call_invocations SET status='continued_failed',output_json=?2,"
                           "error_message=?3,settled_at=?4,updated_at=?4 WHERE id=?1",
                           invocation.id, text, message, now));
        return CallSettlement::continued;
    }
    // Reached for "stop" and for any other value that is neither "pause" nor "continue", so an
    // unknown behaviour ends the parent instead of letting it go on. Step, attempt, run, control
    // state and invocation follow in turn, and an error in any of them undoes them all.
    if (!TRY(run_records::fail_step_run(connection, invocation.parent_step_run_id,
                                        {.from = {records::step_run_statuses::waiting_for_child},
                                         .at = now,
                                         .error = message})))
        return fail(std::string(k_parent_step_moved_on));
    TRY(finish_step_attempt(connection, invocation, "failed", now, message));
    // The parent is current with its call: running and waiting for it.
    TRY(run_records::fail_run(connection, invocation.parent_run_id,
                              {.from = {records::run_statuses::running}, .summary = message, .at = now}));
    TRY(update_execution_control_state(connection, invocation.parent_profile_id, invocation.parent_run_id,
                                       "needs_attention", now, std::nullopt));
    TRY(store::execute(connection,
                       "UPDATE task_call_invocations SET status='failed',error_message=?2,settled_at=?3,"
                       "updated_at=?3 WHERE id=?1",
                       invocation.id, message, now));
    return CallSettlement::failed;
}

Result<nlohmann::json> collect_child_call_result(store::Database& connection,
                                                 const task_calls::TaskCallInvocation& invocation) {
    // The run's status alone is not enough. A child marked completed with step runs "completed",
    // "skipped" and "failed" is refused because of the third.
    if (TRY(store::query_bool(connection,
                              "SELECT EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=?1 AND status NOT IN "
                              "('completed','skipped'))",
                              invocation.child_run_id)))
        return fail("The child was marked complete with unfinished actions; review its run evidence");
    // The outputs are read by the definition frozen with this call, after its proof, and not by
    // the task's present definition.
    records::FrozenInvocation frozen = TRY(task_calls::load_verified_frozen_invocation(connection, invocation));
    auto receipts = TRY(read_output_receipts(connection, frozen.definition, invocation.child_run_id));
    task_calls::CallableOutputs outputs =
        TRY(task_calls::check_callable_outputs(frozen.definition, invocation.child_run_id, receipts));
    nlohmann::json result = std::move(outputs.outputs);
    // Checked before the two entries are added; otherwise an output named "call" would be silently
    // overwritten by the call's own record.
    if (result.contains("call") || result.contains("provenance"))
        return fail("Callable outputs cannot use the reserved call or provenance names");
    records::CallableVersionPin target{invocation.task_id, invocation.version_id, invocation.version_digest};
    result["call"] = {{"childRunId", invocation.child_run_id},
                      {"invocationId", invocation.id},
                      {"status", "completed"},
                      {"target", records::to_value(target)}};
    result["provenance"] = std::move(outputs.provenance);
    // A second check is needed because the result can be larger than the receipts. One 5 MiB
    // receipt that feeds two outputs counts once while reading but can appear twice here, giving
    // about 10 MiB, and the call and provenance entries add to it.
    if (json::to_text(result).size() > k_largest_call_result)
        return fail("The callable output receipt exceeds the 8 MiB limit");
    return result;
}

Result<CallSettlement> settle_task_call_invocation(store::Database& connection, std::string_view invocation_id,
                                                   std::int64_t now) {
    task_calls::TaskCallInvocation invocation = TRY(task_calls::load_task_call_invocation(connection, invocation_id));
    const std::string& status = invocation.status;
    // Several roads can lead here for the same child; whoever comes second finds the call settled
    // and writes nothing.
    if (task_calls::is_settled_invocation_status(status))
        return CallSettlement::already_settled;
    if (status == "active")
        return settle_active_call(connection, invocation, now);
    if (status == "paused")
        return settle_paused_call(connection, invocation, now);
    // A call in any other unsettled status does not move by the child's state.
    return CallSettlement::none;
}

Result<> settle_task_call_child_run(const platform::shell::AppHandle& app, std::string_view run_id) {
    task_calls::TaskCallInvocation invocation;
    CallSettlement settlement = CallSettlement::none;
    {
        store::Database connection = TRY(store::open_database());
        // The write lock is taken before the call is read, so two settlements of one child cannot
        // both find it active.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        auto id = TRY(store::query_row(
            connection, "SELECT id FROM task_call_invocations WHERE child_run_id=?1",
            [](const store::Row& row) { return row.text(0); }, run_id));
        // Most runs are no task call's child; nothing was written, so leaving without a commit
        // loses nothing.
        if (!id)
            return {};
        invocation = TRY(task_calls::load_task_call_invocation(connection, *id));
        // A clock set before the epoch would give a negative time; it is stored as 0.
        std::int64_t now = std::max<std::int64_t>(store::now_ms(), 0);
        settlement = TRY(settle_task_call_invocation(connection, invocation.id, now));
        // The worker's state changes in the same transaction as the call, so a parent that failed
        // or waits for review never appears without its worker needing attention. Completed and
        // continued calls leave the worker alone, because the parent goes on.
        if (settlement == CallSettlement::needs_review || settlement == CallSettlement::failed)
            TRY(run_records::mark_run_worker_needs_attention(connection, invocation.parent_run_id, now));
        else if (settlement == CallSettlement::cancelled)
            TRY(restore_worker_schedule_after_run(connection, invocation.parent_run_id, now, LastRun::keep));
        fault_point(connection, "call.settled");
        TRY(transaction.commit());
    }
    // Sent after the commit and with the connection closed, so whoever reads the state on this
    // signal finds the settled call. The copy loaded before settlement serves here because only
    // its ids are used.
    emit_focused_run_state(app, invocation.child_profile_id, invocation.child_run_id);
    emit_focused_run_state(app, invocation.parent_profile_id, invocation.parent_run_id);
    // In these two cases the parent step holds an answer and the run can proceed. An error from
    // advancing is returned, but the settlement is already committed and stays.
    if (settlement == CallSettlement::completed || settlement == CallSettlement::continued)
        return advance_live_run(app, invocation.parent_profile_id, invocation.parent_run_id);
    return {};
}

}  // namespace tovik::runs
