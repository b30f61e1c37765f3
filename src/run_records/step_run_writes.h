#pragma once
// The step runs a run gains after it started, and their places in its order. Every function
// runs one statement on the caller's connection, inside the caller's transaction if it holds
// one, and answers the rows it changed; a failure is the store's text.

#include <cstdint>
#include <string_view>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

// Moves every step run of the run after `position` down by `by` places.
Result<std::int64_t> shift_step_runs_after(store::Database& connection, std::string_view run_id, std::int64_t position,
                                           std::int64_t by);
// The completed input step of a repeated group's iteration, carrying its item as output.
Result<std::int64_t> insert_repeat_input_step_run(store::Database& connection, std::string_view step_run_id,
                                                  std::string_view run_id, std::int64_t position, std::int64_t now,
                                                  std::string_view label, std::string_view contract_json,
                                                  std::string_view output_json);
// A queued body step of a repeated group's iteration.
Result<std::int64_t> insert_repeat_body_step_run(store::Database& connection, std::string_view step_run_id,
                                                 std::string_view run_id, std::int64_t position,
                                                 std::string_view step_type, std::string_view label,
                                                 std::string_view config_json, std::string_view contract_json);
// A queued action step of a child run.
Result<std::int64_t> insert_child_call_step_run(store::Database& connection, std::string_view step_run_id,
                                                std::string_view run_id, std::string_view worker_step_id,
                                                std::int64_t position, std::string_view plan_step_id,
                                                std::string_view step_type, std::string_view label,
                                                std::string_view config_json, std::string_view contract_json,
                                                std::string_view approval_state);
// A running step run of a validation run, only while that run is running.
Result<std::int64_t> insert_validation_step_run(
    store::Database& connection, std::string_view step_run_id, std::string_view run_id, std::string_view worker_step_id,
    std::int64_t position, std::int64_t now, std::optional<std::string_view> plan_step_id, std::string_view step_type,
    std::string_view label, std::string_view config_json, std::optional<std::string_view> contract_json);
// A queued step run of a new run.
Result<std::int64_t> insert_queued_step_run(store::Database& connection, std::string_view step_run_id,
                                            std::string_view run_id, std::string_view worker_step_id,
                                            std::int64_t position, std::optional<std::string_view> plan_step_id,
                                            std::string_view step_type, std::string_view label,
                                            std::string_view config_json,
                                            std::optional<std::string_view> contract_json);

}  // namespace tovik::run_records
