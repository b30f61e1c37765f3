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
// The step run of one step of a validation run, written once the step's check is done:
// completed with its output, or failed with the check's sentence.
struct CheckedStepRun {
    std::string_view id;
    std::string_view run_id;
    std::string_view worker_step_id;
    std::int64_t position = 0;
    std::int64_t started_at = 0;
    std::int64_t completed_at = 0;
    std::optional<std::string_view> plan_step_id;
    std::string_view step_type;
    std::string_view label;
    std::string_view config_json;
    std::optional<std::string_view> contract_json;
    std::optional<std::string_view> output_json;  // of a completed step run
    std::optional<std::string_view> error;        // set: the step run failed with it
};
// Inserts it, only while its run is running; answers the rows inserted (0 or 1).
Result<std::int64_t> insert_checked_validation_step_run(store::Database& connection, const CheckedStepRun& step_run);
// A queued step run of a new run.
Result<std::int64_t> insert_queued_step_run(store::Database& connection, std::string_view step_run_id,
                                            std::string_view run_id, std::string_view worker_step_id,
                                            std::int64_t position, std::optional<std::string_view> plan_step_id,
                                            std::string_view step_type, std::string_view label,
                                            std::string_view config_json,
                                            std::optional<std::string_view> contract_json);

}  // namespace tovik::run_records
