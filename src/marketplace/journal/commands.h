#pragma once
// The command that pages through the saved request journal.

#include "ipc/command_table.h"

namespace tovik::marketplace::journal {

// Adds `marketplace_request_page` (asynchronous). Main thread, at registration.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::marketplace::journal
