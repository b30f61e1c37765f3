#pragma once
// The commands of grounded seller messages: `compose_grounded_message_draft`.

#include <memory>

#include "ai/execution/coordinator.h"
#include "ipc/command_table.h"

namespace tovik::grounding {

// The AI call runs on the blocking pool (it may take two provider round trips), so the
// command answers asynchronously; `services` must be filled before any call.
void register_commands(ipc::CommandTable& table, std::shared_ptr<const ai::execution::AiExecutionServices> services);

}  // namespace tovik::grounding
