#pragma once
// The writes of step attempts (worker_step_attempts) that the attempt triggers of the runs
// schema do not make themselves. Every function runs one statement on the caller's
// connection, inside the caller's transaction if it holds one, and answers the rows it
// changed; a failure is the store's text.

#include <cstdint>
#include <string_view>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

// Fails the step run's attempt numbered as its current attempt_count, whatever its status.
Result<std::int64_t> fail_current_attempt(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                          std::string_view error);
// Fails the step run's running attempts.
Result<std::int64_t> fail_running_attempts(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                           std::string_view error);
// Completes the step run's running attempts.
Result<std::int64_t> complete_running_attempts(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t now);
// The user stopped the run: the running attempts of its active repeated groups are skipped.
Result<std::int64_t> skip_stopped_repeat_group_attempts(store::Database& connection, std::string_view run_id,
                                                        std::int64_t now);
// Fails the running attempts of the run's active or aborted repeated groups with `message`.
Result<std::int64_t> fail_open_repeat_group_attempts(store::Database& connection, std::string_view run_id,
                                                     std::int64_t now, std::string_view message);
// A running attempt numbered `attempt_number` of the step run, started now.
Result<std::int64_t> insert_running_attempt(store::Database& connection, std::string_view attempt_id,
                                            std::string_view step_run_id, std::string_view run_id,
                                            std::int64_t attempt_number, std::int64_t now);
// The user stopped the run: every running attempt of it is skipped.
Result<std::int64_t> skip_stopped_attempts(store::Database& connection, std::string_view run_id, std::int64_t now);
// Ends the running attempt `attempt_number` of the run's step run with `status`.
Result<std::int64_t> finish_running_attempt(store::Database& connection, std::string_view step_run_id,
                                            std::string_view run_id, std::string_view status, std::int64_t now,
                                            std::optional<std::string_view> error, std::int64_t attempt_number);
// Skips every running attempt of the run with `message`.
Result<std::int64_t> skip_running_attempts_of_run(store::Database& connection, std::string_view run_id,
                                                  std::int64_t now, std::string_view message);
// Fails the run's running attempts, except those of its active repeated groups.
Result<std::int64_t> fail_running_attempts_outside_groups(store::Database& connection, std::string_view run_id,
                                                          std::int64_t now, std::string_view message);
// An attempt that was never tried ends skipped: the running attempt `attempt_number`,
// or the one the retry trigger has just failed with `message`.
Result<std::int64_t> skip_unstarted_attempt(store::Database& connection, std::string_view step_run_id,
                                            std::int64_t attempt_number, std::int64_t now, std::string_view message);
// Skips the running attempt `attempt_number` of the step run.
Result<std::int64_t> skip_running_attempt(store::Database& connection, std::string_view step_run_id,
                                          std::int64_t attempt_number, std::int64_t now);
// Fails every running attempt of the run with `message`.
Result<std::int64_t> fail_running_attempts_of_run(store::Database& connection, std::string_view run_id,
                                                  std::int64_t now, std::string_view message);
// Fails the running attempts of the run's waiting step runs with `message`.
Result<std::int64_t> fail_waiting_attempts_of_run(store::Database& connection, std::string_view run_id,
                                                  std::int64_t now, std::string_view message);
// The current attempt of the step run, completed at `completed_at`, is running again.
Result<std::int64_t> reopen_completed_attempt(store::Database& connection, std::string_view step_run_id,
                                              std::string_view run_id, std::int64_t completed_at);
// Completes the running current attempt of the run's step run, clearing its error.
Result<std::int64_t> complete_current_attempt(store::Database& connection, std::string_view step_run_id,
                                              std::int64_t now, std::string_view run_id);

}  // namespace tovik::run_records
