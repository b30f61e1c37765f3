#pragma once
// The run engine's commands: run_worker, draft_successful_target_repair and
// run_scheduler_tick.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::runs {

// Adds the commands (run_scheduler_tick runs on the blocking pool, the others on the
// main thread). Main thread, once.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::runs
