#pragma once
// The store's own commands: get_tovik_setting, set_tovik_setting, get_tovik_system_info.
// They live here, beside the other registrations, so that the store knows no dispatcher.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::app {

// Adds the three synchronous commands to the dispatcher's table. Main thread, once.
void register_store_commands(ipc::CommandTable& table);

}  // namespace tovik::app
