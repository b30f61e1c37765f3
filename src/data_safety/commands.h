#pragma once
// The recovery notice commands: get_recovery_notice and acknowledge_recovery_notice.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::data_safety {

// Adds both commands (synchronous: they run on the main thread). Main thread, once.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::data_safety
