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
// ends the program. Its last step starts the background scheduler thread (failing with
// "failed to spawn thread: " and the system's reason). Main thread.
Result<> setup_application(const platform::shell::AppHandle& app);

// Stops the scheduler thread that the setup step started, after the tick under way if
// any, and joins it; nothing when none runs. Call it before the application goes away.
void stop_background_scheduler();

// The start-up opening of the store, the only one that may create the file: creates the
// data folder, opens the file read-write-create and brings it up to the current schema
// (once per process), then repairs wait deadlines, interrupted runs and recurrence
// schedules that lost their next run. Importing a database from the older location joins
// here with its area. `StartupRepairs::skip` brings the schema up to date only: for a tool
// run while a Tovik instance owns the store, whose live runs those repairs would take for
// runs that a crash left behind.
enum class StartupRepairs { run, skip };
Result<> initialize_database(StartupRepairs repairs = StartupRepairs::run);

}  // namespace tovik::app
