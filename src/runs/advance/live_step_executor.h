#pragma once
// Carrying out one admitted step attempt of a run: in process for the item steps, with the
// output stored and the run continued; a refusal fails the attempt by the saved choice.

#include <string_view>

#include "platform/shell/app_handle.h"
#include "runs/advance/step_admission.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Executes `step` of the run bound to `runtime_id` on `connection` (the admitting pass's).
// Answers the failure text of the attempt, which the caller hands to the failure choice,
// or success when the step completed (and the run was asked to continue) or waits.
// Requires: `app.valid()`; called inside an advance of the same run.
Result<> execute_live_run_steps(store::Database& connection, const platform::shell::AppHandle& app,
                                std::string_view runtime_id, std::string_view run_id, const AdmittedStep& step);

}  // namespace tovik::runs
