#pragma once
// The one place that fills the dispatcher with every area's commands.

#include "ipc/command_table.h"

namespace tovik::app {

// Every command that has been built, and only those.
const ipc::CommandTable& command_table();

}  // namespace tovik::app
