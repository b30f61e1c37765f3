#pragma once
// The agent interface's commands for the workspace window: the preview of an agent's
// draft, the configuration that connects an agent to this installation, and the list of
// question updates.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::agents {

// Adds `preview_agent_draft`, `agent_connection_config`, `list_question_updates`,
// `manage_agent_question` and `manage_agent_question_link`. Main thread, once.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::agents
