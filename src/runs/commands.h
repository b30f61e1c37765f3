#pragma once
// The run engine's commands: run_worker, draft_successful_target_repair and
// run_scheduler_tick.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::runs {

struct SchedulerPasses;

// Adds the commands (run_scheduler_tick runs on the blocking pool, the others on the
// main thread). run_scheduler_tick runs its ticks with `scheduler_passes`: the program
// gives the passes its scheduler thread runs. Main thread, once.
void register_commands(ipc::CommandTable& table, SchedulerPasses scheduler_passes);

}  // namespace tovik::runs
