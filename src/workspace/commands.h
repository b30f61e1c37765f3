#pragma once
// The 48 commands of the workspace records.

#include "workspace/workspace_store.h"

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::workspace {

// Adds every workspace command, each synchronous; each opens the store through
// open_workspace_database with `upgrade`. Main thread, once.
void register_commands(ipc::CommandTable& table, StoreUpgrade upgrade);

}  // namespace tovik::workspace
