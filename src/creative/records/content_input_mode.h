#pragma once
// The user's choice of whether a plan step generates its content or uses their own.

#include <nlohmann/json_fwd.hpp>

#include "records/workers/step_content_inputs.h"
#include "support/result.h"

namespace tovik::creative {

// Sets the step's mode, keeping its current artifact, and answers the step's content input
// view. Only "generated" may be set on a step without content ("Add your content before
// selecting this input mode"); a mode outside the three fails with "Choose a supported
// content input mode". Each statement commits by itself. Main thread.
Result<nlohmann::json> set_step_content_input_mode(const records::SetStepContentModeInput& input);

}  // namespace tovik::creative
