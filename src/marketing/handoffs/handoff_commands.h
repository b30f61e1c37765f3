#pragma once
// The handoff commands: get_marketing_handoff (synchronous), and change_marketing_handoff,
// marketing_handoff_details and export_marketing_handoff, which do their store and file
// work on the blocking pool and accept only the local workspace page.

#include "ipc/command_table.h"

namespace tovik::marketing::handoffs {

void register_handoff_commands(ipc::CommandTable& table);

}  // namespace tovik::marketing::handoffs
