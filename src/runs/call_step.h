#pragma once
// A `call_task` step reached by a run: the one place where the engine hands a call to the
// task-call runtime.

#include "runs/live_step_completion.h"
#include "runs/step_admission.h"
#include "support/result.h"

namespace tovik::runs {

// Refuses the call: this engine cannot yet start a called task's child run, so the step
// fails by its saved choice with "{label} could not start: This task calls another task,
// and task calls cannot start in this build yet. Run the called task on its own." rather
// than wait for a child that never comes. Writes nothing.
Result<> start_call_step(const StepAttemptIdentity& attempt, const AdmittedStep& step);

}  // namespace tovik::runs
