#pragma once
// The commands of node proposals: `propose_node_from_description` and
// `propose_node_settings_changes`.

#include <memory>

#include "ai/execution/coordinator.h"
#include "ipc/command_table.h"

namespace tovik::grounding::proposals {

// Both call a provider, so they run on the blocking pool and answer asynchronously;
// `services` must be filled before any call.
void register_commands(ipc::CommandTable& table, std::shared_ptr<const ai::execution::AiExecutionServices> services);

}  // namespace tovik::grounding::proposals
