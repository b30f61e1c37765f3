#pragma once
// The task capabilities of this version: the fixed list of what a task can do, which
// every plan step type and node catalogue action names by its dotted id.

#include <vector>

#include "records/workers/step_catalogue.h"

namespace tovik::steps {

// A new list of the 56 capabilities in their fixed order, on every call.
std::vector<records::StepCapability> list_task_capabilities();

}  // namespace tovik::steps
