#pragma once
// The moderation commands: the workspace, one item's review, a decision and its check.

#include "ipc/command_table.h"

namespace tovik::marketplace::moderation {

// Adds the four asynchronous moderation commands. Main thread, at registration.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::marketplace::moderation
