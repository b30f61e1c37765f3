#pragma once
// The records of a called child's browser start-up: the launch generation that every new
// launch and every user action on the child raises, the child's latest start-up row, the
// digest of the child's pending work, and the failure written when a launch or start-up
// fails. Every operation runs on the caller's connection inside the caller's immediate
// transaction and commits nothing itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// A recorded start-up, as the launch hands it to its completion, failure and time limit.
// It is current only while its row still holds the same six values and waits.
struct TaskCallBrowserStartup {
    std::string launch_id;
    std::string child_run_id;
    std::string profile_id;
    std::string invocation_id;
    std::string work_digest;
    std::string target_url;
};

// The child's pending work: its first queued step run, while nothing else of it is under way.
struct ChildLaunchWork {
    std::string work_digest;  // 64 lower-case hexadecimal digits over every step run of the child
    std::string step_run_id;
    std::string step_label;  // "Task step" when the step run has no label
};

// One step run of a child as the work digest covers it.
struct ChildStepRunRow {
    std::string id;
    std::string status;
    std::int64_t attempt_count = 0;
    std::string label;
    std::string approval_state;
};

// Raises the child's launch generation (1 at the first call) and supersedes its waiting
// start-up; a ready or failed one is left as it is.
Result<> next_child_launch_generation(store::Database& connection, std::string_view child_run_id);

// The child's current generation; the store's no-row text when it was never launched.
Result<std::int64_t> read_child_launch_generation(store::Database& connection, std::string_view child_run_id);

// The child's pending work, or nothing when no step run is queued, when a step run is in
// any state but completed, skipped or queued, or when an attempt of the child runs.
Result<std::optional<ChildLaunchWork>> current_child_launch_work(store::Database& connection,
                                                                 std::string_view child_run_id);

// The compact text the work digest is taken over: one five-value array per row, in order.
std::string child_launch_work_json(const std::vector<ChildStepRunRow>& rows);

// Fails the child's queued step run (left alone when no longer queued) and the running child
// run with `message`, sets the child's browser binding to "needs_attention" and records
// "child_browser_startup_failed" with `metadata`.
Result<> record_child_browser_startup_failure(store::Database& connection, std::string_view child_run_id,
                                              std::string_view profile_id, std::string_view step_run_id,
                                              std::string_view step_label, std::string_view message,
                                              const nlohmann::json& metadata);

}  // namespace tovik::runs
