#pragma once
// The status transitions of a run (worker_runs). Every function runs one statement on the
// caller's connection, inside the caller's transaction if it holds one, and answers the rows
// it changed (0 when the guard in its WHERE clause held the run back); a failure is the
// store's text.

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
// The worker state an unfinished run restores when it ends, for every unfinished run that
// already keeps one.
Result<std::int64_t> keep_schedule_resume_state_of_open_runs(store::Database& connection, std::string_view worker_id,
                                                             std::string_view status,
                                                             std::optional<std::int64_t> next_run_at);
// The worker state a run restores when it ends, for the worker's live runs and its latest
// failed run (child calls excluded).
Result<std::int64_t> keep_schedule_resume_state_of_live_runs(store::Database& connection, std::string_view worker_id,
                                                             std::string_view status,
                                                             std::optional<std::int64_t> next_run_at);

// Fails the run with `summary`, naming the label of step run `step_run_id` as the failed step.
Result<std::int64_t> fail_run_at_step(store::Database& connection, std::string_view run_id, std::int64_t now,
                                      std::string_view summary, std::string_view step_run_id);

}  // namespace tovik::run_records
