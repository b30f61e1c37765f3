#pragma once
// The agent interface's commands for the workspace window: the preview of an agent's
// draft and the configuration that connects an agent to this installation.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::agents {

// Adds `preview_agent_draft` and `agent_connection_config`. Main thread, once.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::agents
