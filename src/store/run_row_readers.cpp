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
    run.attempt_count = TRY(row.integer(21));
    run.target_repairs = parse_json_array_column(TRY(row.text(22)));
    return run;
}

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
    attempt.completed_at = TRY(row.optional_integer(6));
    attempt.error_message = TRY(row.optional_text(7));
    return attempt;
}

}  // namespace tovik::store
