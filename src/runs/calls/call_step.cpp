/*
 * Hands a call step to start_child_call_run and words a refusal as that step's failure; success
 * means the child was started, not that it has finished.
 */
#include "runs/calls/call_step.h"

#include "runs/calls/child_call_start.h"
#include "runs/advance/step_failure_text.h"

namespace tovik::runs {

Result<> start_call_step(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                         const AdmittedStep& step) {
    auto started =
        start_child_call_run(app, attempt.runtime_id, attempt.run_id, attempt.step_run_id, attempt.attempt_number);
    if (!started)
        return fail(step_could_not(step.label, StepPhase::start, started.error()));
    return {};
}

}  // namespace tovik::runs
