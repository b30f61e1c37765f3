#pragma once
// The status transitions of a run (worker_runs). Every function runs one statement on the
// caller's connection, inside the caller's transaction if it holds one, and answers the rows
// it changed (0 when the guard in its WHERE clause held the run back); a failure is the
// store's text. Every transition into 'running' records this process as the run's carrier
// (store/carriers/run_carriers.h), in the same statement, so the record and the status never
// disagree; a failure to take this process's carrier mark is the mark's sentence.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

// A running run is paused with `summary`; a run in any other status keeps it and takes the
// summary too.
Result<std::int64_t> pause_run_with_summary(store::Database& connection, std::string_view run_id,
                                            std::string_view summary);
// Pauses run `run_id` of the worker for a question, clearing its summary, whatever its status.
Result<std::int64_t> pause_run_for_question(store::Database& connection, std::string_view run_id,
                                            std::string_view worker_id);
// Pauses a running run of the worker for a question, clearing its summary and end.
Result<std::int64_t> pause_running_run_for_question(store::Database& connection, std::string_view run_id,
                                                    std::string_view worker_id);
// Cancels the worker's paused run that waited for information.
Result<std::int64_t> cancel_run_waiting_for_information(store::Database& connection, std::string_view run_id,
                                                        std::string_view worker_id, std::int64_t now);
// Completes the worker's paused run once no open question blocks it (an earlier end stays).
Result<std::int64_t> complete_run_after_questions(store::Database& connection, std::string_view run_id,
                                                  std::string_view worker_id, std::int64_t now);

// Fails the run with `summary`, naming the label of step run `step_run_id` as the failed step.
Result<std::int64_t> fail_run_at_step(store::Database& connection, std::string_view run_id, std::int64_t now,
                                      std::string_view summary, std::string_view step_run_id);

// Sets the run's status and end as the caller derived them. A run that becomes 'running'
// is recorded as carried by this process (store/carriers/run_carriers.h); one that already
// was keeps its carrier, since deriving a status again takes no work over.
Result<std::int64_t> set_run_status(store::Database& connection, std::string_view run_id, std::string_view status,
                                    std::optional<std::int64_t> completed_at);
// Fails the run with `summary` and the label of its failed step, clearing its wait.
Result<std::int64_t> fail_run_clearing_wait(store::Database& connection, std::string_view run_id, std::int64_t now,
                                            std::string_view summary,
                                            std::optional<std::string_view> failed_step_label);
// Fails the run with `summary` and the label of its failed step.
Result<std::int64_t> fail_run(store::Database& connection, std::string_view run_id, std::int64_t now,
                              std::string_view summary, std::optional<std::string_view> failed_step_label);
// Marks the run failed with `summary` and its failed step's label, leaving its end as it is.
Result<std::int64_t> mark_run_failed_without_end(store::Database& connection, std::string_view run_id,
                                                 std::string_view summary,
                                                 std::optional<std::string_view> failed_step_label);
// The run waits for an approval; it has no end.
Result<std::int64_t> await_run_approval(store::Database& connection, std::string_view run_id);
// Completes the run now, clearing its failure.
Result<std::int64_t> complete_run(store::Database& connection, std::string_view run_id, std::int64_t now);
// Completes the run, clearing its failure and keeping an end it already has.
Result<std::int64_t> complete_run_keeping_end(store::Database& connection, std::string_view run_id, std::int64_t at);
// Fails the run with `summary`, naming the label of step run `step_run_id` (or its
// worker step's label) as the failed step.
Result<std::int64_t> fail_run_at_named_step(store::Database& connection, std::string_view run_id, std::int64_t now,
                                            std::string_view summary, std::string_view step_run_id);
// Pauses the run and clears its summary, whatever its status.
Result<std::int64_t> pause_run_clearing_summary(store::Database& connection, std::string_view run_id);
// Completes the run now, leaving its summary and failed step as they are.
Result<std::int64_t> complete_settled_run(store::Database& connection, std::string_view run_id, std::int64_t now);
// The run is running again, with no summary and no end.
Result<std::int64_t> resume_run(store::Database& connection, std::string_view run_id);
// Cancels the run now, clearing its wait.
Result<std::int64_t> cancel_run(store::Database& connection, std::string_view run_id, std::int64_t now);
// Pauses the run, leaving its summary.
Result<std::int64_t> pause_run(store::Database& connection, std::string_view run_id);
// The run waits again for its saved deadline, with no summary and no end.
Result<std::int64_t> wait_run_again(store::Database& connection, std::string_view run_id);
// The run is running again, with no end, summary or failed step.
Result<std::int64_t> resume_run_clearing_failure(store::Database& connection, std::string_view run_id);
// The run is running again with no summary; its end stays.
Result<std::int64_t> resume_run_keeping_end(store::Database& connection, std::string_view run_id);
// Fails the run now with `summary`, leaving its failed step.
Result<std::int64_t> fail_run_with_summary(store::Database& connection, std::string_view run_id, std::int64_t now,
                                           std::string_view summary);
// Cancels the run with `summary` unless it has ended.
Result<std::int64_t> cancel_unfinished_run(store::Database& connection, std::string_view run_id, std::int64_t now,
                                           std::string_view summary);
// Fails the run now with `summary`, clearing its wait and leaving its failed step.
Result<std::int64_t> fail_run_clearing_wait_with_summary(store::Database& connection, std::string_view run_id,
                                                         std::int64_t now, std::string_view summary);
// Pauses the run with `summary` and no end.
Result<std::int64_t> pause_run_with_summary_and_no_end(store::Database& connection, std::string_view run_id,
                                                       std::string_view summary);
// A paused run takes back the status it had before the pause.
Result<std::int64_t> restore_paused_run_status(store::Database& connection, std::string_view run_id,
                                               std::string_view status);
// The run is running, leaving its summary and end.
Result<std::int64_t> mark_run_running(store::Database& connection, std::string_view run_id);
// A running run waits until `resume_at`, clearing its summary.
Result<std::int64_t> start_run_wait(store::Database& connection, std::string_view run_id, std::int64_t resume_at);
// The run waits until `resume_at`, whatever its status.
Result<std::int64_t> set_run_waiting_until(store::Database& connection, std::string_view run_id,
                                           std::int64_t resume_at);
// The run is paused for an answer, with no resume time.
Result<std::int64_t> pause_run_for_answer(store::Database& connection, std::string_view run_id);
// Fails the run at its wait step (a saved wait that needs review).
Result<std::int64_t> fail_run_at_wait(store::Database& connection, std::string_view run_id, std::int64_t now,
                                      std::string_view summary);
// Fails a running or paused run that the program's exit interrupted, clearing its wait.
Result<std::int64_t> fail_interrupted_run(store::Database& connection, std::string_view run_id, std::int64_t now,
                                          std::string_view summary, std::optional<std::string_view> failed_step_label);
// Fails the run with `summary`, clearing its wait and naming the label of step run
// `step_run_id` as the failed step.
Result<std::int64_t> fail_run_at_step_clearing_wait(store::Database& connection, std::string_view run_id,
                                                    std::int64_t now, std::string_view summary,
                                                    std::optional<std::string_view> step_run_id);
// A waiting run whose time has come runs again.
Result<std::int64_t> resume_waited_run(store::Database& connection, std::string_view run_id, std::int64_t now);
// Fails a running run with `summary` and its failed step's label.
Result<std::int64_t> fail_running_run(store::Database& connection, std::string_view run_id, std::int64_t now,
                                      std::string_view summary, std::optional<std::string_view> failed_step_label);
// Completes a running run now.
Result<std::int64_t> complete_running_run(store::Database& connection, std::string_view run_id, std::int64_t now);

}  // namespace tovik::run_records
