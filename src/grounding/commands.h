#pragma once
// The commands of grounded seller messages: `compose_grounded_message_draft` and
// `revise_message_draft` (both call the AI model), `edit_message_draft`,
// `create_deterministic_message_draft` and `compare_ai_draft_versions` (none does).

#include <memory>

#include "ai/execution/coordinator.h"
#include "ipc/command_table.h"

namespace tovik::grounding {

// The AI calls run on the blocking pool (each may take two provider round trips), so those
// commands answer asynchronously; `services` must be filled before any call.
void register_commands(ipc::CommandTable& table, std::shared_ptr<const ai::execution::AiExecutionServices> services);

}  // namespace tovik::grounding
