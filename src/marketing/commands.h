#pragma once
// The commands of the marketing area: `run_marketing_ai_skill`.

#include <memory>

#include "ai/execution/coordinator.h"
#include "ipc/command_table.h"

namespace tovik::marketing {

// The skill run waits for a provider, so the command answers asynchronously from the
// blocking pool; `services` must be filled before any call.
void register_commands(ipc::CommandTable& table, std::shared_ptr<const ai::execution::AiExecutionServices> services);

}  // namespace tovik::marketing
