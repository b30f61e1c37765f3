/*
 * Turns rows of the run engine's queries into step run and attempt records or into plain tuples.
 * Each reader walks its columns from 0 upwards and returns at the first read that fails, so a
 * half-filled value never reaches the caller. The readers share no state and know columns only by
 * number, so a changed SELECT list needs the same change here.
 */
#include "store/run_row_readers.h"

#include <nlohmann/json.hpp>

#include "store/json_column.h"

namespace tovik::store {

Result<records::WorkerStepRun> worker_step_run_from_row(const Row& row) {
    records::WorkerStepRun run;
    run.id = TRY(row.text(0));
    run.worker_run_id = TRY(row.text(1));
    run.worker_step_id = TRY(row.text(2));
    run.plan_step_id = TRY(row.optional_text(3));
    run.position = TRY(row.integer(4));
    run.label = TRY(row.text(5));
    run.step_type = TRY(row.text(6));
    run.status = TRY(row.text(7));
    run.started_at = TRY(row.integer(8));
    run.completed_at = TRY(row.optional_integer(9));
    run.output_json = TRY(row.optional_text(10));
    run.error_message = TRY(row.optional_text(11));
    run.screenshot_path = TRY(row.optional_text(12));
    run.screenshot_metadata_json = TRY(row.optional_text(13));
    run.approval_state = TRY(row.text(14));
    run.approval_requested_at = TRY(row.optional_integer(15));
    run.approval_decided_at = TRY(row.optional_integer(16));
    run.approval_authorization = TRY(row.optional_text(17));
    run.config_json_snapshot = TRY(row.optional_text(18));
    run.contract_json_snapshot = TRY(row.optional_text(19));
    run.resume_at = TRY(row.optional_integer(20));
    // Read as a required integer, so the query has to give 0, not NULL, for a step run without
    // attempts.
    run.attempt_count = TRY(row.integer(21));
    // Two kinds of bad input part here: a NULL fails the row in row.text, while text that is no
    // JSON array only leaves the repairs empty.
    run.target_repairs = parse_json_array_column(TRY(row.text(22)));
    return run;
}

// Forwards whole, so that the column mapping is kept in one place.
Result<records::WorkerStepRun> read_worker_step_run_row(const Row& row) {
    return worker_step_run_from_row(row);
}

Result<records::WorkerStepAttempt> read_worker_step_attempt_row(const Row& row) {
    records::WorkerStepAttempt attempt;
    attempt.id = TRY(row.text(0));
    attempt.worker_step_run_id = TRY(row.text(1));
    attempt.worker_run_id = TRY(row.text(2));
    attempt.attempt_number = TRY(row.integer(3));
    attempt.status = TRY(row.text(4));
    attempt.started_at = TRY(row.integer(5));
    // An attempt with no completion time or error text is still a valid row; both fields then stay
    // empty.
    attempt.completed_at = TRY(row.optional_integer(6));
    attempt.error_message = TRY(row.optional_text(7));
    return attempt;
}

Result<RunReadiness> read_run_readiness_row(const Row& row) {
    std::string status = TRY(row.text(0));
    bool incomplete = TRY(row.boolean(1));
    bool repaired = TRY(row.boolean(2));
    // Both flags are bool, so their order matters: a row with 0 and 1 in columns 1 and 2 gives
    // {status, false, true}, a complete but repaired run.
    return RunReadiness{std::move(status), incomplete, repaired};
}

Result<WaitingStep> read_waiting_step_row(const Row& row) {
    std::string run_id = TRY(row.text(0));
    std::string worker_id = TRY(row.text(1));
    std::string execution_mode = TRY(row.text(2));
    std::string step_run_id = TRY(row.text(3));
    // The start time is required, unlike the two texts after it.
    std::int64_t started_at = TRY(row.integer(4));
    std::optional<std::string> config = TRY(row.optional_text(5));
    std::optional<std::string> output = TRY(row.optional_text(6));
    return WaitingStep{std::move(run_id), std::move(worker_id),   std::move(execution_mode),
                       std::move(step_run_id), started_at, std::move(config), std::move(output)};
}

Result<InterruptedRun> read_interrupted_run_row(const Row& row) {
    std::string run_id = TRY(row.text(0));
    std::string worker_id = TRY(row.text(1));
    std::string execution_mode = TRY(row.text(2));
    // A run without an open step has NULL in all four columns from here on and still gives a
    // tuple. Each is read on its own, so an id with a NULL label also passes.
    std::optional<std::string> step_run_id = TRY(row.optional_text(3));
    std::optional<std::string> label = TRY(row.optional_text(4));
    std::optional<std::string> step_type = TRY(row.optional_text(5));
    std::optional<std::string> status = TRY(row.optional_text(6));
    return InterruptedRun{std::move(run_id), std::move(worker_id), std::move(execution_mode),
                          std::move(step_run_id), std::move(label), std::move(step_type),
                          std::move(status)};
}

Result<ActionSnapshot> read_action_snapshot_row(const Row& row) {
    std::optional<std::string> step_type = TRY(row.optional_text(0));
    std::optional<std::string> settings = TRY(row.optional_text(1));
    return ActionSnapshot{std::move(step_type), std::move(settings)};
}

}  // namespace tovik::store
