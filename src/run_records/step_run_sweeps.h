#pragma once
// The statements that move many step runs of one run at once: a stop, a restart, a failed
// wait or a retry settling every unfinished step, and the step runs of a run's repeated
// groups and their iterations. Every function runs one statement on the caller's connection,
// inside the caller's transaction if it holds one, and answers the rows it changed; a failure
// is the store's text.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

// The user stopped the run: every unfinished step run of it is skipped.
Result<std::int64_t> skip_stopped_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now);
// Skips every step run of the run that has not ended, clearing its wait.
Result<std::int64_t> skip_unfinished_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now,
                                               std::string_view message);
// Fails every queued or running step run of the run with `error`, clearing its wait.
Result<std::int64_t> fail_unfinished_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now,
                                               std::string_view error);
// Fails every waiting step run of the run with `message`, clearing its wait.
Result<std::int64_t> fail_waiting_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now,
                                            std::string_view message);
// Fails the running or waiting step runs of an interrupted child run; website-changing
// steps ask for approval again.
Result<std::int64_t> fail_interrupted_child_step_runs(store::Database& connection, std::string_view run_id,
                                                      std::int64_t now, std::string_view message);
// The failed step runs of a reviewed child run are queued again; website-changing steps ask
// for approval again.
Result<std::int64_t> requeue_failed_step_runs_for_review(store::Database& connection, std::string_view run_id);
// The failed step runs of a run are queued again for its retry; a repeated click or text
// entry acts on the website again, so it is approved again when the step is next admitted.
Result<std::int64_t> requeue_failed_step_runs_for_retry(store::Database& connection, std::string_view run_id);
// A completed page action whose page ended with its process, and that sent nothing to the
// website, is queued again for its run's retry, to be approved again: its change to the page
// went with the page. Answers whether it moved.
Result<bool> requeue_completed_page_action_for_retry(store::Database& connection, std::string_view step_run_id);
// The user stopped the run: every iterating step run of it is skipped.
Result<std::int64_t> skip_stopped_repeat_groups(store::Database& connection, std::string_view run_id, std::int64_t now);
// Fails the iterating step runs of the run's active or aborted repeated groups with `message`.
Result<std::int64_t> fail_open_repeat_group_step_runs(store::Database& connection, std::string_view run_id,
                                                      std::int64_t now, std::string_view message);
// Skips the queued children of the run's active or aborted repeated groups with `message`.
Result<std::int64_t> skip_open_repeat_group_children(store::Database& connection, std::string_view run_id,
                                                     std::int64_t now, std::string_view message);
// Skips the unfinished body steps of iteration `iteration` of the group `group_step_run_id`.
Result<std::int64_t> skip_iteration_body_steps(store::Database& connection, std::string_view group_step_run_id,
                                               std::int64_t iteration, std::int64_t now, std::string_view error);

}  // namespace tovik::run_records
