#pragma once
// The status transitions of a step run (worker_step_runs). Every function runs one statement
// on the caller's connection, inside the caller's transaction if it holds one, and answers
// the rows it changed (0 when the guard in its WHERE clause held the step back); a failure
// is the store's text. The attempt triggers of the runs schema follow these changes.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

// Completes the step run with `output_json` (NULL when absent), whatever its status.
Result<std::int64_t> complete_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                       std::optional<std::string_view> output_json);
// The same, only while the step run belongs to run `run_id`.
Result<std::int64_t> complete_step_run_of_run(store::Database& connection, std::string_view step_run_id,
                                              std::string_view run_id, std::int64_t now, std::string_view output_json);
// Skips a queued step run with `output_json`.
Result<std::int64_t> skip_queued_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                          std::string_view output_json);
// A running step run goes back to the queue with `message` (a pause stopped it before its
// work began).
Result<std::int64_t> requeue_running_step_run(store::Database& connection, std::string_view step_run_id,
                                              std::string_view message);
// The same, only while the step run is still in attempt `attempt_count`.
Result<std::int64_t> requeue_running_step_attempt(store::Database& connection, std::string_view step_run_id,
                                                  std::int64_t attempt_count, std::string_view message);
// A completed step run of run `run_id` is queued again with its output and times cleared.
Result<std::int64_t> reopen_completed_step_run(store::Database& connection, std::string_view step_run_id,
                                               std::string_view run_id);

// Queues the step run again with `message`, whatever its status.
Result<std::int64_t> requeue_step_run(store::Database& connection, std::string_view step_run_id,
                                      std::string_view message);
// A repeated group's step run starts iterating with its first progress as output.
Result<std::int64_t> start_iterating_step_run(store::Database& connection, std::string_view step_run_id,
                                              std::string_view output_json);
// Replaces the step run's output, leaving its status.
Result<std::int64_t> set_step_run_output(store::Database& connection, std::string_view step_run_id,
                                         std::string_view output_json);
// Completes an iterating step run (a finished repeated group) with its combined output.
Result<std::int64_t> complete_iterating_step_run(store::Database& connection, std::string_view step_run_id,
                                                 std::int64_t now, std::string_view output_json);
// Fails an iterating step run (a repeated group) with `error`.
Result<std::int64_t> fail_iterating_step_run(store::Database& connection, std::string_view step_run_id,
                                             std::int64_t now, std::string_view error);

// The step run now waits for the user's approval of `output_json`, its work done now.
Result<std::int64_t> request_step_approval(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                           std::string_view output_json);
// Fails the step run with `error`, whatever its status.
Result<std::int64_t> fail_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                   std::string_view error);
// Starts the step run now, whatever its status.
Result<std::int64_t> start_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now);
// Completes the step run with `output_json`, clearing its error, whatever its status.
Result<std::int64_t> complete_step_run_clearing_error(store::Database& connection, std::string_view step_run_id,
                                                      std::int64_t now, std::string_view output_json);
// A running step run goes back to the queue for another attempt after `failure`.
Result<std::int64_t> retry_running_step_run(store::Database& connection, std::string_view step_run_id,
                                            std::string_view failure);
// Skips a running step run after `failure`.
Result<std::int64_t> skip_running_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                           std::string_view failure);
// A queued step run starts its next attempt now (attempt_count grows by one).
Result<std::int64_t> start_queued_step_attempt(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t now);
// The step run waits for the user's approval before it starts; an earlier request time stays.
Result<std::int64_t> hold_step_run_for_approval(store::Database& connection, std::string_view step_run_id,
                                                std::int64_t now);
// Fails the step run with `error`, clearing its wait, whatever its status.
Result<std::int64_t> fail_step_run_clearing_wait(store::Database& connection, std::string_view step_run_id,
                                                 std::int64_t now, std::string_view error);
// Completes a screenshot step run: its output is the screenshot's metadata, kept with its path.
Result<std::int64_t> complete_screenshot_step_run(store::Database& connection, std::string_view step_run_id,
                                                  std::int64_t now, std::string_view metadata_json,
                                                  std::string_view path);
// The user approved the step run's website action in the focused browser: it is queued again.
Result<std::int64_t> approve_step_run_in_focused_browser(store::Database& connection, std::string_view step_run_id,
                                                         std::int64_t now);
// Fails a queued step run with `error`, clearing its wait.
Result<std::int64_t> fail_queued_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                          std::string_view error);
// The step run waits for the child run it called.
Result<std::int64_t> wait_step_run_for_child(store::Database& connection, std::string_view step_run_id);
// Completes the step run that waited for its child in attempt `attempt_count`.
Result<std::int64_t> complete_step_run_from_child(store::Database& connection, std::string_view step_run_id,
                                                  std::int64_t now, std::string_view output_json,
                                                  std::int64_t attempt_count);
// A running step run waits until `resume_at`.
Result<std::int64_t> start_step_run_wait(store::Database& connection, std::string_view step_run_id,
                                         std::int64_t resume_at, std::string_view output_json);
// The step run resumes at `resume_at`, leaving its status.
Result<std::int64_t> set_step_run_resume_at(store::Database& connection, std::string_view step_run_id,
                                            std::int64_t resume_at);
// Queues the step run again, leaving its error message.
Result<std::int64_t> requeue_step_run_quietly(store::Database& connection, std::string_view step_run_id);
// The step run waits for an answer, with no resume time.
Result<std::int64_t> hold_step_run_for_answer(store::Database& connection, std::string_view step_run_id);
// Corrects the step run's wait deadline and its output.
Result<std::int64_t> set_step_run_wait_deadline(store::Database& connection, std::string_view step_run_id,
                                                std::int64_t resume_at, std::string_view output_json);
// Fails a running or queued step run with `error`, clearing its wait.
Result<std::int64_t> fail_running_or_queued_step_run(store::Database& connection, std::string_view step_run_id,
                                                     std::int64_t now, std::string_view error);
// The step run uses the repaired settings; a website-changing step asks for approval again.
Result<std::int64_t> set_step_run_repair(store::Database& connection, std::string_view step_run_id,
                                         std::string_view repair_config_json);
// A completed wait step waits again until `resume_at`, its output cleared.
Result<std::int64_t> reopen_step_run_wait(store::Database& connection, std::string_view step_run_id,
                                          std::int64_t resume_at);
// Completes a waiting step run (its wait is over), clearing its wait.
Result<std::int64_t> complete_waiting_step_run(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t now, std::string_view output_json);
// Completes a running step run with `output_json`.
Result<std::int64_t> complete_running_step_run(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t now, std::string_view output_json);
// Fails a running step run with `error`.
Result<std::int64_t> fail_running_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                           std::string_view error);

}  // namespace tovik::run_records
