#pragma once
// Row readers of the run engine's step queries: the step runs of a run history or of
// one run's evidence, the attempts made at them, the tuples that the readiness check and
// the start-up repairs look back over runs with, and the action snapshot of a signed run.
// Each reads its columns in column order and fails with the first bad column's text
// (statement.h); none of the tuple readers parses the JSON text it returns.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "records/run_views.h"
#include "store/statement.h"
#include "support/result.h"

namespace tovik::store {

// One row of the step run query, whose columns are: 0 sr.id, 1 sr.worker_run_id,
// 2 sr.worker_step_id, 3 sr.plan_step_id, 4 sr.position, 5 the label (snapshot, step
// label or 'Task step'), 6 the step type (snapshot, step type or 'task_step'),
// 7 sr.status, 8 sr.started_at, 9 sr.completed_at, 10 sr.output_json,
// 11 sr.error_message, 12 sr.screenshot_path, 13 sr.screenshot_metadata_json,
// 14 the approval state (or 'not_required'), 15 sr.approval_requested_at,
// 16 sr.approval_decided_at, 17 sr.approval_authorization, 18 sr.config_json_snapshot,
// 19 sr.contract_json_snapshot, 20 sr.resume_at, 21 the attempt count (or 0) and 22 the
// step run's target repairs as a JSON array text. Only column 22 is parsed: text that is
// not a JSON array gives no repairs and does not fail the row.
Result<records::WorkerStepRun> worker_step_run_from_row(const Row& row);

// The row reader of the step run listing; reads through worker_step_run_from_row.
Result<records::WorkerStepRun> read_worker_step_run_row(const Row& row);

// One row of "SELECT a.id,a.worker_step_run_id,a.worker_run_id,a.attempt_number,
// a.status,a.started_at,a.completed_at,a.error_message FROM worker_step_attempts a ...".
Result<records::WorkerStepAttempt> read_worker_step_attempt_row(const Row& row);

// (status, incomplete, repaired): 0 the run's status (text), 1 whether the run left an
// expected step unfinished and 2 whether one of its step runs was repaired (booleans:
// INTEGER, not 0 is true).
using RunReadiness = std::tuple<std::string, bool, bool>;
Result<RunReadiness> read_run_readiness_row(const Row& row);

// A waiting wait step: 0 run id, 1 worker id, 2 execution mode, 3 step run id (texts),
// 4 the step run's start time (integer), 5 its configuration snapshot and 6 its output
// (optional texts).
using WaitingStep = std::tuple<std::string, std::string, std::string, std::string, std::int64_t,
                               std::optional<std::string>, std::optional<std::string>>;
Result<WaitingStep> read_waiting_step_row(const Row& row);

// A run that a close interrupted: 0 run id, 1 worker id, 2 execution mode (texts), then
// its first open step run, when there is one: 3 id, 4 label, 5 step type, 6 status
// (optional texts).
using InterruptedRun = std::tuple<std::string, std::string, std::string, std::optional<std::string>,
                                  std::optional<std::string>, std::optional<std::string>,
                                  std::optional<std::string>>;
Result<InterruptedRun> read_interrupted_run_row(const Row& row);

// (step type snapshot, action settings): 0 and 1 as optional texts, absent values kept
// absent for the caller to judge. Other stored classes fail the row.
using ActionSnapshot = std::pair<std::optional<std::string>, std::optional<std::string>>;
Result<ActionSnapshot> read_action_snapshot_row(const Row& row);

}  // namespace tovik::store
