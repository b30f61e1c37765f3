/*
 * Fails a call step at its start with a fixed explanation; the attempt's identity is not used and
 * no child is started.
 */
#include "runs/call_step.h"

#include "runs/step_failure_text.h"

namespace tovik::runs {

Result<> start_call_step(const StepAttemptIdentity&, const AdmittedStep& step) {
    return fail(step_could_not(step.label, StepPhase::start,
                               "This task calls another task, and task calls cannot start in this build yet. Run the "
                               "called task on its own."));
}

}  // namespace tovik::runs
