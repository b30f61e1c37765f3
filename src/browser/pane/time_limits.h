#pragma once
// The time limits of work handed to a page that may never answer: each sleeps once, then
// runs its body on the blocking pool. A time limit belongs to the application that armed
// it, which drops it when it ends first; otherwise it is never cancelled: its body acts only
// on work still outstanding (the run engine's operations are guarded by status and
// attempt), so a limit that fires after the work finished changes nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "run_records/kept_page_writes.h"

namespace tovik::browser {

inline constexpr std::chrono::seconds k_browser_startup_time_limit{60};
inline constexpr std::chrono::seconds k_child_browser_startup_time_limit{60};
inline constexpr std::chrono::seconds k_job_posting_read_time_limit{150};

inline constexpr const char* k_browser_startup_timed_out =
    "The browser did not become ready within 60 seconds. Check the page, then retry the task.";
inline constexpr const char* k_child_browser_startup_timed_out =
    "The child browser did not become ready within 60 seconds. Review its page, then retry the child task.";
inline constexpr const char* k_job_posting_read_timed_out =
    "The job posting did not become readable before the time limit.";
inline constexpr const char* k_website_action_timed_out =
    "The website did not finish this action before the time limit. Review the browser and retry this step.";

// Arms a one-shot time limit of the application `app`: after `delay` the body runs on the
// blocking pool, unless the application has ended by then (it then never runs, and what
// it holds is let go at the end). After a restart no time limit exists. Any thread.
void arm_time_limit(const platform::shell::AppHandle& app, std::chrono::milliseconds delay,
                    std::function<void()> body);

// Arms the time limit of work in pane `pane` (a step handed to its page, its browser's
// start): after `delay` (none when negative) the limit's end, the write that fails what is
// still outstanding, is made by `end_in_pane_order`. Any thread.
void arm_pane_time_limit(const platform::shell::AppHandle& app, std::string pane, std::chrono::milliseconds delay,
                         run_records::PageWrite end);

// Makes `end`, the write that ends a step of pane `pane` (its time limit's failure, a
// failure its page's work met), in the pane's order: behind the pane's kept writes, whose
// report may end the step first (the end then finds nothing outstanding), and kept when it
// meets a store another program holds, to be made once the store is free
// (kept_page_writes.h). So no end is lost to a busy store, and none waits on a kept write
// that ends without ending the step. A failure of another kind is dropped: the end met work
// that had ended. Any thread but the main one.
void end_in_pane_order(const platform::shell::AppHandle& app, std::string_view pane, run_records::PageWrite end);

}  // namespace tovik::browser
