#pragma once
// Repairing the page target of a failed website step in this run only: the element the
// user picked replaces the step run's selector for its later attempts, each repair is kept
// as a numbered audit row, and the task's plan stays as it is.

#include <cstdint>

#include "platform/shell/app_handle.h"
#include "records/runs/browser_inputs.h"
#include "support/result.h"

namespace tovik::runs {

// In one immediate transaction: checks the locator, that the run and step run are failed
// and bound to the profile, that the step targets a page element, that the worker and the
// session are free and that `expected_revision` is still the current one; then writes the
// repaired settings and the next revision and records "run_target_repaired". Answers the
// new revision and sends the run's state to the windows when `app` is valid. Fails with a
// sentence per refusal (nothing stored) or the store's text. Opens its own connection.
Result<std::int64_t> repair_picked_step(const platform::shell::AppHandle& app,
                                        const records::RepairPickedStepInput& input);

}  // namespace tovik::runs
