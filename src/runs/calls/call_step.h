#pragma once
// A `call_task` step reached by a run: the one place where the engine hands a call to the
// task-call runtime.

#include "platform/shell/app_handle.h"
#include "runs/advance/live_step_completion.h"
#include "runs/advance/step_admission.h"
#include "support/result.h"

namespace tovik::runs {

// Starts the call's child run (`start_child_call_run`); the parent step then waits for the
// child, whose settlement resumes the parent. A refused start fails the attempt with
// "{label} could not start: " and the refusal, so the step follows its saved failure
// choice. Requires: `app.valid()`.
Result<> start_call_step(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                         const AdmittedStep& step);

}  // namespace tovik::runs
