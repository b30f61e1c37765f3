#pragma once
// What the AI execution coordinator asks of the areas above the AI area, filled in from
// those areas: the step's AI route, the missing-information detector's input schema and
// deterministic answer; and the inspector's replay through the coordinator.

#include <memory>

#include "ai/execution/coordinator.h"
#include "ai/inspector_export_replay.h"

namespace tovik::app {

// A new set of the services; the program builds its one set at start-up (program_services.h).
// Any thread may read it.
std::shared_ptr<const ai::execution::AiExecutionServices> make_ai_execution_services();

// The request inspector's replay, run by the coordinator with `services` (kept alive by the
// replay).
ai::InspectorReplayServices inspector_replay_services(
    std::shared_ptr<const ai::execution::AiExecutionServices> services);

}  // namespace tovik::app
