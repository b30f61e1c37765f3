#pragma once
// The sixteen marketing content commands: thin adapters that read their arguments by
// camelCase key, call one work function and answer its JSON (most answer the worker's
// marketing workspace) or its error text unchanged. All are synchronous.

#include "ipc/command_table.h"

namespace tovik::marketing {

void register_content_commands(ipc::CommandTable& table);

}  // namespace tovik::marketing
