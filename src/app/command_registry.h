#pragma once
// The one place that fills the dispatcher with every area's commands.

#include "ipc/command_table.h"

namespace tovik::app {

struct ProgramServices;

// Every command that has been built, and only those, working with `services`. Built on the
// first call, from the services of that call (the program has one set, start_program_services);
// building it installs nothing. `services` outlives every call of the table. Any thread.
const ipc::CommandTable& command_table(const ProgramServices& services);

}  // namespace tovik::app
