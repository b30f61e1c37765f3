#pragma once
// The commands of the local task library that list, review, install, stage and remove
// releases. All are synchronous: each runs on the blocking pool in call order with its own
// connection.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::marketplace {

// Adds list_task_marketplace, remove_marketplace_task, get_marketplace_release,
// install_marketplace_task and stage_marketplace_version. Main thread, once.
void register_library_commands(ipc::CommandTable& table);

}  // namespace tovik::marketplace
