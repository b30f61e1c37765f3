/*
 * Keeps the time limit in an atomic, so it can be read and changed from different threads, and
 * arms a timer that reports a timed-out posting through the same path as a page's report.
 */
#include "runs/jobs/posting_read_watchdog.h"

#include <atomic>
#include <string>

#include "browser/pane/time_limits.h"
#include "runs/jobs/job_posting_read.h"

namespace tovik::runs {

namespace {

std::atomic<std::chrono::milliseconds::rep> posting_read_limit_ms{
    std::chrono::duration_cast<std::chrono::milliseconds>(browser::k_job_posting_read_time_limit).count()};

}  // namespace

std::chrono::milliseconds posting_read_time_limit() {
    return std::chrono::milliseconds(posting_read_limit_ms.load());
}

void set_posting_read_time_limit(std::chrono::milliseconds limit) {
    posting_read_limit_ms.store(limit.count());
}

void arm_posting_read_watchdog(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                               std::string_view queue_item_id) {
    // The limit is read when arming, so changing it later leaves timers already armed as they are.
    // The id is copied because the view may not outlive this call.
    browser::arm_pane_time_limit(app, attempt.runtime_id, posting_read_time_limit(),
                                 [attempt, queue_item = std::string(queue_item_id)](
                                     const platform::shell::AppHandle& later) {
                                     // "{}" has no description, so the posting takes the
                                     // 'needs_attention' branch with this sentence.
                                     return complete_job_posting_read(later, attempt, queue_item, std::string("{}"),
                                                                      std::string(browser::k_job_posting_read_timed_out));
                                 });
}

}  // namespace tovik::runs
