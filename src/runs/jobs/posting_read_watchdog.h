#pragma once
// The time limit of one posting's page: when the page has not reported the posting in
// time, the posting is marked for attention and the step goes on with the next one.

#include <chrono>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "runs/advance/live_step_completion.h"

namespace tovik::runs {

// 150 seconds, unless shortened. Any thread.
std::chrono::milliseconds posting_read_time_limit();
// For tests that let a posting run out of time; lasts for the process. Any thread.
void set_posting_read_time_limit(std::chrono::milliseconds limit);

// After the time limit, on the blocking pool, completes the read of `queue_item_id` for
// `attempt` with "The job posting did not become readable before the time limit.". Never
// cancelled; a posting stored before, or an attempt that ended, makes it change nothing.
// It is made in the pane's order, and kept across a busy store (`browser::arm_pane_time_limit`).
// Any thread. Requires: `app.valid()`.
void arm_posting_read_watchdog(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                               std::string_view queue_item_id);

}  // namespace tovik::runs
