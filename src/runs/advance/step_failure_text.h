#pragma once
// The run engine's name for the sentence of a failed step (see steps/step_failure_text.h).

#include "steps/step_failure_text.h"

namespace tovik::runs {

using steps::StepPhase;
using steps::step_could_not;

}  // namespace tovik::runs
