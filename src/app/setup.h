#pragma once
// The setup step: runs once on the main thread when the shell's event loop is ready,
// before any call is served.

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::app {

// Prepares the store (creating it on the first start), puts the windows into their
// start-up state (the workspace window shown and focused, every other window hidden,
// legacy provider windows closed) and writes a "[startup] " line on standard output
// for each window it finds. A failure of an essential step is returned at once and
// ends the program. Main thread.
Result<> setup_application(const platform::shell::AppHandle& app);

// Opens and upgrades the store as start-up does, without opening any window.
Result<> prepare_store();

}  // namespace tovik::app
