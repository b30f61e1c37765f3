#pragma once
// The commands of campaigns: the catalogue, the proposal, the blueprints (get, list, save),
// the status change, the runtime view and running a campaign part now.

#include <memory>

#include "ai/execution/coordinator.h"
#include "ipc/command_table.h"

namespace tovik::campaigns {

// The catalogue is a pure read answered at once; the proposal calls a provider, so it runs
// on the blocking pool and answers asynchronously. `services` must be filled before any
// call.
void register_commands(ipc::CommandTable& table, std::shared_ptr<const ai::execution::AiExecutionServices> services);

}  // namespace tovik::campaigns
