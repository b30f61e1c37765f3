#pragma once
// Parking a run at its `wait_until` step until the resume time.

#include <cstdint>
#include <string_view>

#include "runs/advance/live_step_completion.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

enum class WaitStart {
    waiting,      // the run, its step run and its owner now wait until the resume time
    put_back,     // the run had been paused: the step went back to the queue for a later admission
};

// In one immediate transaction, for the current attempt only: the step run and the run wait
// until `resume_at`, the owner goes to 'waiting_until' and "run_waiting" is recorded; a
// paused run instead gets its step queued again and the attempt skipped. The attempt stays
// running while the run waits. Nothing is written on a refusal. Requires: no open
// transaction.
Result<WaitStart> begin_timed_wait(store::Database& connection, const StepAttemptIdentity& attempt,
                                   std::int64_t resume_at, std::string_view label);

}  // namespace tovik::runs
