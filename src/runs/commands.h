#pragma once
// The run engine's commands: draft_successful_target_repair.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::runs {

// Adds the command (synchronous: it runs on the main thread). Main thread, once.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::runs
