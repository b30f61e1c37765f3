#pragma once
// The run engine's step queries and their row readers: the step runs of a run history or
// of one run's evidence, the attempts made at them, the tuples that the readiness check
// and the start-up repairs look back over runs with, and the action snapshot of a signed
// run. Each reader reads its columns in column order and fails with the first bad
// column's text (statement.h); none of the tuple readers parses the JSON text it returns.
// A listing's statement is written here beside its reader, so the two cannot drift apart;
// the select_ functions prepare it on the caller's connection, inside whatever transaction
// the caller holds, and fail with the first error of the statement or of a row.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "records/runs/run_views.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

// "SELECT <the step run columns below> FROM worker_step_runs sr JOIN worker_runs r ...
// LEFT JOIN worker_steps s ...", ending in a line break: a listing appends its WHERE and
// ORDER BY over the step runs `sr` of the runs `r`.
extern const std::string_view k_worker_step_run_select;

// One row of k_worker_step_run_select, whose columns are: 0 sr.id, 1 sr.worker_run_id,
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

// "SELECT a.id,a.worker_step_run_id,a.worker_run_id,a.attempt_number,a.status,
// a.started_at,a.completed_at,a.error_message FROM worker_step_attempts a JOIN worker_runs r
// ...", ending in a line break: a listing appends its WHERE and ORDER BY over the attempts
// `a` of the runs `r`.
extern const std::string_view k_worker_step_attempt_select;

// One row of k_worker_step_attempt_select.
Result<records::WorkerStepAttempt> read_worker_step_attempt_row(const Row& row);

// (status, incomplete, repaired): 0 the run's status (text), 1 whether the run left an
// expected step unfinished and 2 whether one of its step runs was repaired (booleans:
// INTEGER, not 0 is true).
using RunReadiness = std::tuple<std::string, bool, bool>;
Result<RunReadiness> read_run_readiness_row(const Row& row);

// The newest 20 live and campaign runs of `worker_id` on plan version `plan_version_id`,
// newest first. A run is incomplete when it has no step run, a step run that did not
// complete, or none for one of the worker step ids of `expected_step_ids` (a JSON array
// text); repaired when one of its step runs had its target repaired.
Result<std::vector<RunReadiness>> select_recent_run_readiness(Database& connection, std::string_view worker_id,
                                                              std::string_view plan_version_id,
                                                              std::string_view expected_step_ids);

// A waiting wait step: 0 run id, 1 worker id, 2 execution mode, 3 step run id (texts),
// 4 the step run's start time (integer), 5 its configuration snapshot and 6 its output
// (optional texts).
using WaitingStep = std::tuple<std::string, std::string, std::string, std::string, std::int64_t,
                               std::optional<std::string>, std::optional<std::string>>;
Result<WaitingStep> read_waiting_step_row(const Row& row);

// Every waiting "wait_until" step run of a waiting run, called children's runs left out.
Result<std::vector<WaitingStep>> select_waiting_wait_steps(Database& connection);

// A run that a close interrupted: 0 run id, 1 worker id, 2 execution mode (texts), then
// its first open step run, when there is one: 3 id, 4 label, 5 step type, 6 status
// (optional texts).
using InterruptedRun = std::tuple<std::string, std::string, std::string, std::optional<std::string>,
                                  std::optional<std::string>, std::optional<std::string>,
                                  std::optional<std::string>>;
Result<InterruptedRun> read_interrupted_run_row(const Row& row);

// Every top-level run that is running, or paused with a step run still running, that is
// neither a called child nor part of a workflow execution and has no open task call; its
// first open step run is its running one, else its first queued one by position.
Result<std::vector<InterruptedRun>> select_interrupted_runs(Database& connection);

// Every top-level run, of the kind select_interrupted_runs takes, that is running, paused,
// waiting or waiting for approval and has the durable record of a page action (a click or a
// text entry; page openings aside). Its first open step run is its running one, else its
// first waiting for approval, waiting or queued, by position.
Result<std::vector<InterruptedRun>> select_runs_with_page_actions(Database& connection);

// The carrier that run `run_id` records (store/carriers/run_carriers.h); none when it
// records none or there is no such run.
Result<std::optional<std::string>> select_run_carrier(Database& connection, std::string_view run_id);

// (step type snapshot, action settings): 0 and 1 as optional texts, absent values kept
// absent for the caller to judge. Other stored classes fail the row.
using ActionSnapshot = std::pair<std::optional<std::string>, std::optional<std::string>>;
Result<ActionSnapshot> read_action_snapshot_row(const Row& row);

// The action snapshots of run `run_id`'s step runs in position order, a repaired
// configuration over the snapshotted one, at most `row_limit` of them.
Result<std::vector<ActionSnapshot>> select_run_action_snapshots(Database& connection, std::string_view run_id,
                                                                std::size_t row_limit);

}  // namespace tovik::store
