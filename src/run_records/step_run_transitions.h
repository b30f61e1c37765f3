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
                                              std::string_view run_id, std::int64_t now,
                                              std::string_view output_json);
// Skips a queued step run with `output_json`.
Result<std::int64_t> skip_queued_step_run(store::Database& connection, std::string_view step_run_id,
                                          std::int64_t now, std::string_view output_json);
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

}  // namespace tovik::run_records
