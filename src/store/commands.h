#pragma once
// The store's own commands: get_tovik_setting, set_tovik_setting, get_tovik_system_info.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::store {

// Adds the three synchronous commands to the dispatcher's table. Main thread, once.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::store
