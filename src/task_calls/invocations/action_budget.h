#pragma once
// The action budget of a task-call tree: every step attempt of a root run or of one of its
// children is charged to the root before it begins, up to 10,000 attempts per root.

#include <cstdint>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::task_calls {

enum class ActionChargeOutcome {
    no_budget,        // the run takes part in no task call; its attempt needs no charge
    charged,          // a charge row was written and the root's count raised
    already_charged,  // this attempt was charged before
};

// Charges attempt `attempt_number` of the queued step run to the root of the run's call tree.
// Refuses an attempt that is not the step run's next one in a running run whose owner runs
// ("A stale, paused, or stopped child attempt cannot claim an action budget"), a child whose
// call is not active, whose profile no longer serves it or whose parent moved on, and a root
// that used its 10,000 attempts. Writes inside the caller's immediate transaction, which any
// refusal leaves to roll back.
Result<ActionChargeOutcome> claim_task_call_action_budget(store::Database& connection, std::string_view run_id,
                                                          std::string_view step_run_id, std::int64_t attempt_number);

// Whether the execution binding of `profile_id` (a browser profile or a local runtime id)
// belongs to the run. Reads only.
Result<bool> profile_bound_to_run(store::Database& connection, std::string_view profile_id, std::string_view run_id);

}  // namespace tovik::task_calls
