#pragma once
// The plans that stored plan texts read as, kept for the texts read most recently: the task
// page reads the same version's text at every visit, and reading a plan of ten steps costs
// more than all the statements of the page together.

#include <memory>
#include <string_view>

#include "records/workers/plan_definition.h"
#include "support/result.h"

namespace tovik::workers {

// The plan `text` reads as, the same as records::read_from_text gives for it: the one read
// before when this exact text was read recently, else read now (and kept when it reads).
// Fails with the reader's text. Any thread.
Result<std::shared_ptr<const records::ResponsibilityPlanDefinition>> read_plan_text(std::string_view text);

}  // namespace tovik::workers
