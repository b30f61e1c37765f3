#pragma once
// A worker (a task) and its executable steps: the `Worker` summary view, the `WorkerStep`
// record of a `worker_steps` row (also stored in action snapshots and hashed by the
// reviews of plan rollbacks and library updates), the pending schedule retry, and the
// input with which `save_worker` creates or updates a worker.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"
#include "records/workers/worker_step_inputs.h"

namespace tovik::records {

// A delayed schedule: when the next retry is due and why.
struct ScheduleDelay {
    int64_t retry_at = 0;
    std::string advice;
};

struct Worker {
    std::string id;
    std::optional<std::string> template_id;
    std::optional<uint32_t> template_version;
    std::string name;
    std::string purpose;
    std::optional<std::string> description;
    std::string status;
    std::string schedule_type;
    std::string schedule_config;  // stored JSON text, passed through unparsed
    std::optional<int64_t> next_run_at;
    std::optional<int64_t> last_run_at;
    int64_t created_at = 0;
    int64_t updated_at = 0;
    int64_t recent_result_count = 0;
    std::optional<std::string> browser_profile_id;
    nlohmann::json current_run;  // the newest active run as the worker query built it, or null
    std::optional<ScheduleDelay> schedule_delay;
};

struct WorkerStep {
    std::string id;
    std::string worker_id;
    int64_t position = 0;
    std::string step_type;
    std::string label;
    std::string config_json;  // JSON text, never parsed here
    bool is_enabled = false;
    int64_t created_at = 0;
    int64_t updated_at = 0;
};

// Input of `save_worker`; what an absent optional value means is the command's.
struct WorkerInput {
    std::optional<std::string> id;
    std::optional<std::string> template_id;
    std::optional<uint32_t> template_version;
    std::string name;
    std::string purpose;
    std::optional<std::string> description;
    std::optional<std::string> status;
    std::string schedule_type;
    std::optional<std::string> schedule_config;  // JSON text
    std::optional<std::string> browser_profile_id;
    std::vector<StepInput> steps;
    std::optional<std::string> recipe_json;  // a task recipe as JSON text
};

const RecordSpec& record_spec(std::type_identity<ScheduleDelay>);
const RecordSpec& record_spec(std::type_identity<Worker>);
const RecordSpec& record_spec(std::type_identity<WorkerStep>);
const RecordSpec& record_spec(std::type_identity<WorkerInput>);

}  // namespace tovik::records
