#pragma once
// The data-safety commands: the recovery notice (synchronous) and the backup and restore
// commands, which run on the blocking pool one at a time under DataSafetyLock.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::data_safety {

// Adds every data-safety command. Main thread, once.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::data_safety
