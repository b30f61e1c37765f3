#pragma once
// The run engine's input readings and report acceptance, handed to the item steps that
// store their own results (the save step, a condition's decision).

#include "items/live/run_step_services.h"

namespace tovik::runs {

// The services filled from this engine: frozen input connections, the preceding step's
// items, an earlier completed run's items for a test run, and the current-attempt guard
// (a live run's profile id is its runtime id).
items::RunStepServices engine_item_step_services();

}  // namespace tovik::runs
