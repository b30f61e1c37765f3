#pragma once
// The commands of the saved request journal: its pages, and the reporting workspace
// that opens with the first page of saved reports.

#include "ipc/command_table.h"

namespace tovik::marketplace::journal {

// Adds `marketplace_request_page` and `marketplace_reporting_workspace` (asynchronous).
// Main thread, at registration.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::marketplace::journal
