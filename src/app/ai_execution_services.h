#pragma once
// What the AI execution coordinator asks of the areas above the AI area, filled in from
// those areas: the missing-information detector's input schema and deterministic answer.

#include <memory>

#include "ai/execution/coordinator.h"

namespace tovik::app {

// Built once per process; any thread may read it.
std::shared_ptr<const ai::execution::AiExecutionServices> ai_execution_services();

}  // namespace tovik::app
