#pragma once
// The creator commands: workspace, setup, releases, listing terms, release context, and
// preparing, submitting and checking a submission.

#include "ipc/command_table.h"

namespace tovik::marketplace::creator {

// Adds the eight asynchronous creator commands. Main thread, at registration.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::marketplace::creator
