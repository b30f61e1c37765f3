#pragma once
// What a repeated group needs of the run engine and of task calls, which lie above this
// area: the engine hands them in. Each runs on the caller's connection, inside the
// caller's transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "items/live/run_step_services.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::repeat_items {

struct RepeatGroupServices {
    // The step acceptance and the input readings of the run engine.
    items::RunStepServices steps;
    // Whether the run may go on: it is no task-call child run, or its parent invocation
    // and browser binding are still current.
    std::function<Result<bool>(store::Database& connection, std::string_view profile_id, std::string_view run_id)>
        read_run_call_role;
    // The frozen website authority of a task-call child run; nothing for any other run.
    std::function<Result<std::optional<nlohmann::json>>(store::Database& connection, std::string_view run_id)>
        resolve_child_call_authority;
    // Whether a step's settings stay inside the websites reviewed for the call.
    std::function<Result<>(const nlohmann::json& settings, const nlohmann::json& authority)>
        check_called_action_websites;
    // Sets the control state of the run's execution owner; answers the rows changed.
    std::function<Result<std::int64_t>(store::Database& connection, std::string_view profile_id,
                                       std::string_view run_id, std::string_view state, std::int64_t now)>
        update_execution_control_state;
};

}  // namespace tovik::repeat_items
