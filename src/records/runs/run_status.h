#pragma once
// The statuses of a run (a `worker_runs` row) and of a step run as the store writes them,
// the sets of them that code tests by name, and the execution modes that make a run an
// isolated test. SQL
// statements write the same words in their own text; a worker's live runs, for one, are
// `status IN ('running','paused','waiting','approval_required')` wherever the store is
// asked for them.

#include <array>
#include <string_view>

namespace tovik::records {

namespace run_statuses {
inline constexpr std::string_view queued = "queued";
inline constexpr std::string_view running = "running";
inline constexpr std::string_view waiting = "waiting";
inline constexpr std::string_view paused = "paused";
inline constexpr std::string_view approval_required = "approval_required";
inline constexpr std::string_view completed = "completed";
inline constexpr std::string_view failed = "failed";
inline constexpr std::string_view cancelled = "cancelled";
}  // namespace run_statuses

// The statuses of a step run (a `worker_step_runs` row) as the store writes them.
namespace step_run_statuses {
inline constexpr std::string_view queued = "queued";
inline constexpr std::string_view running = "running";
inline constexpr std::string_view waiting = "waiting";
inline constexpr std::string_view approval_required = "approval_required";
inline constexpr std::string_view waiting_for_child = "waiting_for_child";
inline constexpr std::string_view iterating = "iterating";
inline constexpr std::string_view completed = "completed";
inline constexpr std::string_view skipped = "skipped";
inline constexpr std::string_view failed = "failed";
}  // namespace step_run_statuses

// The runs a person can pause, continue or stop from the run's own controls right now: one
// that is running, or one held paused. A blocking question holds such a run where it is. A
// waiting run, a run waiting for an approval and a failed run are moved on by their own
// controls instead (the timer, the approval, the retry).
inline constexpr std::array<std::string_view, 2> k_controllable_run_statuses = {run_statuses::running,
                                                                                run_statuses::paused};

// Membership in the set above, compared exactly.
constexpr bool is_controllable_run_status(std::string_view status) {
    for (std::string_view listed : k_controllable_run_statuses)
        if (listed == status)
            return true;
    return false;
}

// True for the isolated tests of one step ("test_step") or from one step on
// ("test_from_here"): they leave the worker's status and schedule alone and write the
// step-test activity types.
constexpr bool is_isolated_test_mode(std::string_view execution_mode) {
    return execution_mode == "test_step" || execution_mode == "test_from_here";
}

}  // namespace tovik::records
