#pragma once
// The commands of plan undo: review_plan_rollback and undo_plan_change. They live here
// because an undo also restores the signed release and the library version of the plan
// it brings back.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::marketplace {

// Adds both commands, synchronous: each runs on the blocking pool in call order and opens
// its own store connection. Main thread, once.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::marketplace
