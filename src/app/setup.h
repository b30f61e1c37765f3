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

// The start-up opening of the store, the only one that may create the file: creates the
// data folder, opens the file read-write-create and brings it up to the current schema
// (once per process). Importing a database from the older location and the start-up
// repairs of interrupted runs and schedules join here with their areas.
Result<> initialize_database();

}  // namespace tovik::app
