#pragma once
// The commands of the workers area: worker lists, detail, saving, status and deletion,
// the start page and activity feed, delayed scheduled starts, schedule previews and the
// example-worker bootstrap; also, through `register_plan_commands`, the plan commands.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::workers {

// Adds every command of the area, all synchronous: each runs on the blocking pool in call
// order and opens its own store connection.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::workers
