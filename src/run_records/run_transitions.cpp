/*
 * Moves runs between statuses by composing one guarded UPDATE per call. A transition names the run
 * and the statuses it may leave, adds columns and conditions, and executes the update; no matching
 * row means the answer false. Values to write are set before set_null, which skips columns already
 * written. Transitions into an end also tell the observer, but only after the statement has moved
 * the run. The update holds bound texts as views, so strings such as the carrier mark must live
 * until it has run.
 */
#include "run_records/run_transitions.h"

#include <optional>
#include <string>

#include "run_records/run_end_observer.h"
#include "run_records/run_update.h"
#include "store/carriers/run_carriers.h"
#include "store/sqlite/query.h"

namespace tovik::run_records {

using detail::RunUpdate;

namespace {

constexpr RunStatuses k_paused = {records::run_statuses::paused};
constexpr RunStatuses k_cancelled = {records::run_statuses::cancelled};
constexpr RunStatuses k_running = {records::run_statuses::running};

// Without a worker id no condition is added and the owner is not checked. With one, a run of
// another worker matches no row, and the transition answers false like any other refusal.
void only_of_worker(RunUpdate& update, std::optional<std::string_view> worker_id) {
    if (worker_id)
        update.require("worker_id=" + update.text(*worker_id));
}

// Runs an update that ends the run and, when it moved the run, tells the observer once the
// caller's transaction commits.
Result<bool> run_ending(store::Database& connection, const RunUpdate& update, std::string_view run_id) {
    // A store failure returns here, before the observer is involved, and an update that matched no
    // row tells it nothing.
    const bool moved = TRY(update.run(connection));
    if (moved)
        detail::tell_run_end_after_commit(connection, run_id);
    return moved;
}

// Returns an SQL expression for failed_step_label. An empty string means the column is not to be
// written, which differs from a placeholder bound to NULL, which empties it. The placeholder
// belongs to this update, so the result cannot be used in another.
std::string failed_step_expression(RunUpdate& update, const FailedStepLabel& label) {
    switch (label.source()) {
    case FailedStepLabel::Source::kept:
        return {};
    case FailedStepLabel::Source::text:
        return update.text(label.value());
    case FailedStepLabel::Source::step_run:
        // With no id the comparison is with NULL and finds no row, so the subselect yields NULL
        // and the run loses its old label.
        return "(SELECT label_snapshot FROM worker_step_runs WHERE id=" + update.text(label.value()) + ")";
    case FailedStepLabel::Source::step_run_or_step:
        // The LEFT JOIN keeps the step run's row even when its worker step is gone, so an existing
        // snapshot is still found. The step's label is used only when the snapshot is NULL, not
        // when it is an empty text.
        return "(SELECT COALESCE(sr.label_snapshot,s.label) FROM worker_step_runs sr LEFT JOIN worker_steps s ON "
               "s.id=sr.worker_step_id WHERE sr.id=" +
               update.text(label.value()) + ")";
    }
    return {};
}

}  // namespace

Result<bool> pause_run(store::Database& connection, std::string_view run_id, const RunPause& pause) {
    RunUpdate update(run_id, pause.from);
    update.set("status", "'paused'");
    if (pause.summary)
        update.set("error_summary", update.text(*pause.summary));
    // Runs after the summary is set, so a given summary wins over Clears::summary; the other order
    // would name error_summary twice in the statement.
    update.set_null(pause.clears);
    only_of_worker(update, pause.of_worker);
    return update.run(connection);
}

Result<bool> hold_run_outside_its_websites(store::Database& connection, std::string_view run_id,
                                           std::string_view summary) {
    RunUpdate update(run_id, k_live_runs);
    // The CASE reads the status from before the update. A waiting run therefore stays waiting, yet
    // its row matched and the answer is true.
    update.set("status", "CASE WHEN status='running' THEN 'paused' ELSE status END");
    update.set("error_summary", update.text(summary));
    return update.run(connection);
}

Result<bool> resume_run(store::Database& connection, std::string_view run_id, const RunResumption& resumption) {
    // Taken first, so that a failure returns with the run untouched, and kept in a local because
    // the update only views it.
    const std::string carrier = TRY(store::this_process_carrier(connection));
    RunUpdate update(run_id, resumption.from);
    update.set("status", "'running'");
    update.set("carrier_id", update.text(carrier));
    update.set_null(resumption.clears);
    // With due_by 100, a run due at 100 moves and one due at 101 does not. A run whose resume_at
    // is NULL fails the comparison and stays put.
    if (resumption.due_by)
        update.require("resume_at<=" + update.number(*resumption.due_by));
    return update.run(connection);
}

Result<bool> wait_run(store::Database& connection, std::string_view run_id, const RunWait& wait) {
    RunUpdate update(run_id, wait.from);
    update.set("status", "'waiting'");
    if (wait.until)
        update.set("resume_at", update.number(*wait.until));
    update.set_null(wait.clears);
    return update.run(connection);
}

Result<bool> restore_paused_run_status(store::Database& connection, std::string_view run_id,
                                       std::string_view status) {
    // Declared ahead of the update that views it. It stays empty unless the restored status is
    // 'running', and then carrier_id is left alone.
    std::string carrier;
    if (status == records::run_statuses::running)
        carrier = TRY(store::this_process_carrier(connection));
    RunUpdate update(run_id, k_paused);
    update.set("status", update.text(status));
    if (!carrier.empty())
        update.set("carrier_id", update.text(carrier));
    // The status to restore may itself be an end, and then the observer has to hear of it.
    // completed_at is not written on this path.
    if (is_ended_run_status(status))
        return run_ending(connection, update, run_id);
    return update.run(connection);
}

Result<bool> await_run_approval(store::Database& connection, std::string_view run_id) {
    RunUpdate update(run_id, k_running);
    update.set("status", "'approval_required'");
    update.set_null(Clears::end);
    return update.run(connection);
}

Result<bool> complete_run(store::Database& connection, std::string_view run_id, const RunCompletion& completion) {
    RunUpdate update(run_id, completion.from);
    update.set("status", "'completed'");
    const std::string at = update.number(completion.at);
    // With an earlier end of 50 and `at` 90, the kept variant leaves 50 and the plain one writes
    // 90; a NULL end becomes 90 in both.
    update.set("completed_at", completion.keeps_earlier_end ? "COALESCE(completed_at," + at + ")" : at);
    update.set_null(completion.clears);
    return run_ending(connection, update, run_id);
}

Result<bool> complete_run_after_questions(store::Database& connection, std::string_view run_id,
                                          std::string_view worker_id, std::int64_t now) {
    RunUpdate update(run_id, k_paused);
    update.set("status", "'completed'");
    update.set("completed_at", "COALESCE(completed_at," + update.number(now) + ")");
    update.set_null(Clears::summary);
    only_of_worker(update, worker_id);
    // ?1 is the run id, which the update always binds first. An answered request still blocks, as
    // an open one does, until it is dismissed or takes another status. Testing this inside the
    // UPDATE leaves no gap between the check and the move.
    update.require(
        "NOT EXISTS(SELECT 1 FROM worker_information_requests WHERE worker_run_id=?1 AND blocks_worker=1 AND "
        "dismissed=0 AND status IN ('open','answered'))");
    return run_ending(connection, update, run_id);
}

Result<bool> cancel_run(store::Database& connection, std::string_view run_id, const RunCancellation& cancellation) {
    RunUpdate update(run_id, cancellation.from);
    update.set("status", "'cancelled'");
    update.set("completed_at", update.number(cancellation.at));
    if (cancellation.summary)
        update.set("error_summary", update.text(*cancellation.summary));
    update.set_null(cancellation.clears);
    only_of_worker(update, cancellation.of_worker);
    return run_ending(connection, update, run_id);
}

Result<bool> fail_run(store::Database& connection, std::string_view run_id, const RunFailure& failure) {
    RunUpdate update(run_id, failure.from);
    update.set("status", "'failed'");
    if (failure.at)
        update.set("completed_at", update.number(*failure.at));
    update.set("error_summary", update.text(failure.summary));
    // For a kept label the expression is empty and the column stays unwritten, so
    // Clears::failed_step below can still empty it. Any other source writes the column, and the
    // clear is then skipped.
    if (std::string label = failed_step_expression(update, failure.failed_step); !label.empty())
        update.set("failed_step_label", label);
    update.set_null(failure.clears);
    return run_ending(connection, update, run_id);
}

Result<bool> set_workflow_run_status(store::Database& connection, std::string_view run_id, std::string_view status,
                                     std::optional<std::int64_t> completed_at) {
    // Deriving the status again leaves an ended run ended; only a change into an end is one.
    bool newly_ended = false;
    if (is_ended_run_status(status)) {
        // Read before the update overwrites it. From 'failed' to 'completed' counts as a new end,
        // from 'completed' to 'completed' does not, and a run that is not found leaves the flag
        // false.
        auto before = TRY(store::query_row(
            connection, "SELECT status FROM worker_runs WHERE id=?1", [](const store::Row& row) { return row.text(0); },
            run_id));
        newly_ended = before && *before != status;
    }
    const RunStatuses from =
        status == records::run_statuses::running ? k_unfinished_runs : k_any_run_status - k_cancelled;
    RunUpdate update(run_id, from);
    update.set("status", update.text(status));
    // Written on every call: no value binds NULL and so removes an end the run had, as when a
    // review reopens it.
    update.set("completed_at", update.number(completed_at));
    std::optional<std::string> carrier;
    if (status == records::run_statuses::running)
        carrier = TRY(store::this_process_carrier(connection));
    // The CASE sees the old status, so a run already running keeps its carrier. For a target other
    // than 'running' the bound value is NULL, and COALESCE falls back to the present carrier_id.
    update.set("carrier_id", "CASE WHEN status='running' THEN carrier_id ELSE COALESCE(" +
                                 update.text(carrier ? std::optional<std::string_view>(*carrier) : std::nullopt) +
                                 ",carrier_id) END");
    const bool moved = TRY(update.run(connection));
    // Both tests are needed: a cancelled run asked to become 'completed' sets newly_ended, but its
    // row is refused and nothing must be told.
    if (moved && newly_ended)
        detail::tell_run_end_after_commit(connection, run_id);
    return moved;
}

}  // namespace tovik::run_records
