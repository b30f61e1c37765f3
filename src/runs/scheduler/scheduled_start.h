#pragma once
// One due worker's scheduled start: re-checked and caught up inside an immediate
// transaction, started through the run starter it is given, and, when the start is refused
// for a reason the user can fix, delayed and retried with a growing pause.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

enum class ScheduledStartOutcome {
    Started = 0,            // started; the worker had no delayed start pending
    StartedAfterRetry = 1,  // started while a delayed start was pending
    Delayed = 2,            // refused; the retry row was written
    NotStarted = 3,         // no longer due, a benign refusal, a start declined without a
                            // message, or the worker changed before the retry was written
};

// How the run engine answered a scheduled start that it did not refuse with a message.
enum class RunStartAnswer {
    started,
    declined,  // refused without a message: nothing was started
};

// Starts the scheduled run of `worker_id` for its occurrence `scheduled_for`. Inside the
// transaction that creates the run it must call `check_scheduled_run_still_due` with a
// time no earlier than `now` (the program's starter uses the run's own start time). An
// error is the refusal; one of kind ErrorKind::in_use (the live-run guard's),
// ErrorKind::stale (`check_scheduled_run_still_due`'s) or ErrorKind::no_pane (a browser run
// in a process without a window) is benign and changes nothing, any other is delayed.
// Runs on the caller's thread and writes on the tick's `connection`, which has no
// transaction open and must have none when the start returns.
using ScheduledRunStarter =
    std::function<Result<RunStartAnswer>(store::Database& connection, const platform::shell::AppHandle& app,
                                         std::string_view worker_id, std::int64_t scheduled_for, std::int64_t now)>;

// Requires: `connection` has no open transaction; it opens and ends its own two. Errors
// are store failures, with everything of the failing transaction rolled back.
Result<ScheduledStartOutcome> start_due_scheduled_worker(store::Database& connection, std::string_view worker_id,
                                                         std::int64_t now, const platform::shell::AppHandle& app,
                                                         const ScheduledRunStarter& start_run);

// Succeeds at once for any trigger but "scheduled"; a scheduled run passes only while its
// worker is active, scheduled, and due exactly at `scheduled_for` (none never matches) no
// later than `now`. Otherwise "The task's schedule changed before this run could start."
// (of kind ErrorKind::stale); a store failure gives its error. Runs inside the caller's run-creating transaction.
Result<> check_scheduled_run_still_due(store::Database& connection, std::string_view worker_id,
                                       std::string_view trigger_type, std::optional<std::int64_t> scheduled_for,
                                       std::int64_t now);

// The pause before the next try after a refusal, given the refusals before it: 1, 2, 4,
// 8 minutes, then 15 minutes each time.
std::int64_t scheduled_retry_delay(std::uint32_t attempts);

// The sentence shown with a delayed start, chosen by the run engine's refusal.
std::string delayed_start_advice(std::string_view refusal);

}  // namespace tovik::runs
