#pragma once
// What a run's execution mode implies for the rest of the engine.

#include <string_view>

#include "records/runs/run_status.h"

namespace tovik::runs {

// True for the isolated tests of one step ("test_step") or from one step on
// ("test_from_here"); the modes are record values, named once beside the run statuses.
using records::is_isolated_test_mode;

}  // namespace tovik::runs
