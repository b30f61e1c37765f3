#pragma once
// A live run's repeated step groups as the engine drives them: a `repeat_items` step
// starts its group over its incoming items, and before each admission the group's
// finished iteration is recorded and the next one laid out.

#include <nlohmann/json_fwd.hpp>

#include "repeat_items/repeat_group_services.h"
#include "runs/advance/live_step_completion.h"
#include "runs/advance/step_admission.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// What the repeated groups need of this engine: its input readings and report guard, the
// task-call role of a run, the call authority the upper areas installed for the browser,
// and the owner's control state.
repeat_items::RepeatGroupServices engine_repeat_group_services();

// Starts the group of the admitted `repeat_items` step on its "items" input (the saved
// connection, else the nearest preceding item step; an isolated test may take an earlier
// run's output). Failures are "{label} could not start: {message}".
Result<> start_repeat_items_step(store::Database& connection, const StepAttemptIdentity& attempt,
                                 const AdmittedStep& step, const nlohmann::json& settings);

// Records the active group's finished iteration and lays out the next one (or completes
// the group); nothing when no iteration of the run has finished. An iteration that cannot
// be recorded has failed the run visibly by the time its text is answered. Own immediate
// transactions on `connection`.
Result<> settle_repeated_group_iteration(store::Database& connection, std::string_view runtime_id,
                                         std::string_view run_id);

}  // namespace tovik::runs
