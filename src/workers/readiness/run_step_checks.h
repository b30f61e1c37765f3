#pragma once
// The checks of a step's saved settings that decide whether it can run: without a browser
// (local actions, questions, calls of other tasks), and whether a "create_items" step
// still waits for the records its user must type in. Pure; any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/task_calls/callable_snapshot.h"
#include "records/workers/worker_records.h"
#include "support/result.h"

namespace tovik::workers {

// True when the settings say `requiresUserItems` (the boolean true) and `items` is
// missing, not an array or empty.
bool needs_user_items(const nlohmann::json& settings);

// "Open Provide items in the task plan and add your input records before running." for a
// "create_items" step that needs user items; none for every other step.
std::optional<std::string> check_user_items_provided(std::string_view step_type, const nlohmann::json& settings);

// Whether a browser-free run can execute the action with these settings; a repeated group
// is judged with its body steps.
Result<> validate_local_action_settings(std::string_view step_type, const nlohmann::json& settings);

// True when the callable version has an enabled action and every enabled action is a
// local action with valid settings: a call of it runs without a browser. Pure.
bool all_step_settings_valid(const records::Snapshot& snapshot);

// The check of a step about to run without a browser: a call of another task or a
// question by their own checks, every other type as a local action.
Result<> validate_run_step_settings(std::string_view step_type, const nlohmann::json& settings);

// Whether these steps run locally, without a browser: the readiness answer's execution
// kind, and how a run of them starts (a local run, or a browser run when this is false).
// True when the list is not empty and every step's settings read as JSON and pass
// `validate_run_step_settings`; false for an empty list.
bool runs_without_browser(std::span<const records::WorkerStep> steps);
// The same for the enabled ones among `steps`.
bool enabled_steps_run_without_browser(std::span<const records::WorkerStep> steps);

}  // namespace tovik::workers
