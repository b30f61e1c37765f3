#pragma once
// Carrying out one admitted step attempt of a run: by the runner registered for its type (the
// run engine's own are the item, document, wait, question, repeat, job queue and task call
// steps), else in the run's website pane; a refusal fails the attempt by the saved choice.

#include <string_view>

#include "platform/shell/app_handle.h"
#include "runs/advance/step_admission.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

class StepRunners;

// Registers the runners of the step types the run engine carries out itself: the item steps
// and the document steps build their output in process, which is stored and the run
// continued; the condition, save, repeat, wait, question, job queue and task call steps settle
// their step run in their own way. The program's start-up calls it.
void register_run_engine_step_runners(StepRunners& runners);

// Executes `step` of the run bound to `runtime_id` on `connection` (the admitting pass's) by
// the installed runner of its type (install_step_runners); a step of no registered type goes
// to the run's website pane, or fails in a run without one. Settings that do not read as
// JSON fail the attempt ("{label} could not start: The saved action settings are
// unreadable."); no step is carried out on its defaults instead.
// Answers the failure text of the attempt, which the caller hands to the failure choice,
// or success when the step completed (and the run was asked to continue) or waits.
// Requires: `app.valid()`; called inside an advance of the same run.
Result<> execute_live_run_steps(store::Database& connection, const platform::shell::AppHandle& app,
                                std::string_view runtime_id, std::string_view run_id, const AdmittedStep& step);

}  // namespace tovik::runs
