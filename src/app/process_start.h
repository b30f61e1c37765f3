#pragma once
// What every program (the window, the agent server, tovik-invoke) prepares first in `main`,
// before any command and any thread of its own: the pieces that would otherwise be made at
// their first use in the middle of some command, where a failed allocation cannot be
// answered as a command's (it ends the process, or leaves a library half set up).

#include "support/result.h"

namespace tovik::app {

// OpenSSL's one-time set-up and the answers that calls give when memory ran out. Fails with the memory sentence (ErrorKind::out_of_memory),
// a failure of the start. Call it once, first thing in main. Never throws.
Result<> prepare_process_start();

}  // namespace tovik::app
