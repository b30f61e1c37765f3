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
// Skips the unfinished body steps of iteration `iteration` of the group `group_step_run_id`.
Result<std::int64_t> skip_iteration_body_steps(store::Database& connection, std::string_view group_step_run_id,
                                               std::int64_t iteration, std::int64_t now, std::string_view error);
// The user stopped the run: every iterating step run of it is skipped.
Result<std::int64_t> skip_stopped_repeat_groups(store::Database& connection, std::string_view run_id, std::int64_t now);
// Fails the iterating step runs of the run's active or aborted repeated groups with `message`.
Result<std::int64_t> fail_open_repeat_group_step_runs(store::Database& connection, std::string_view run_id,
                                                      std::int64_t now, std::string_view message);
// Skips the queued children of the run's active or aborted repeated groups with `message`.
Result<std::int64_t> skip_open_repeat_group_children(store::Database& connection, std::string_view run_id,
                                                     std::int64_t now, std::string_view message);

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
// Fails every queued, running or paused step run of the run with `error`, clearing its wait.
Result<std::int64_t> fail_unfinished_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now,
                                               std::string_view error);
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
// The user stopped the run: every unfinished step run of it is skipped.
Result<std::int64_t> skip_stopped_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now);
// Fails a queued step run with `error`, clearing its wait.
Result<std::int64_t> fail_queued_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                          std::string_view error);
// The failed step runs of a reviewed child run are queued again; website-changing steps ask
// for approval again.
Result<std::int64_t> requeue_failed_step_runs_for_review(store::Database& connection, std::string_view run_id);
// The step run waits for the child run it called.
Result<std::int64_t> wait_step_run_for_child(store::Database& connection, std::string_view step_run_id);
// Completes the step run that waited for its child in attempt `attempt_count`.
Result<std::int64_t> complete_step_run_from_child(store::Database& connection, std::string_view step_run_id,
                                                  std::int64_t now, std::string_view output_json,
                                                  std::int64_t attempt_count);
// Skips every step run of the run that has not ended, clearing its wait.
Result<std::int64_t> skip_unfinished_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now,
                                               std::string_view message);
// Fails the running or waiting step runs of an interrupted child run; website-changing
// steps ask for approval again.
Result<std::int64_t> fail_interrupted_child_step_runs(store::Database& connection, std::string_view run_id,
                                                      std::int64_t now, std::string_view message);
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
// The failed step runs of a run are queued again for its retry; a repeated click or text
// entry acts on the website again, so it is approved again when the step is next admitted.
Result<std::int64_t> requeue_failed_step_runs_for_retry(store::Database& connection, std::string_view run_id);
// Fails every waiting step run of the run with `message`, clearing its wait.
Result<std::int64_t> fail_waiting_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now,
                                            std::string_view message);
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
