#pragma once
// The setup step: runs once on the main thread when the shell's event loop is ready,
// before any call is served.

#include "data_safety/instance_lock.h"
#include "ipc/command_table.h"
#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::app {

struct ProgramServices;

// Where the setup step finds the store: prepared by it (initialize_database), or by the
// start before the window, which waits there while another program holds the store.
enum class StorePreparation { in_setup, done_before };

// Prepares the store (creating it on the first start) unless `store` says the start did,
// puts the windows into their start-up state (the workspace window shown and focused, every other window hidden,
// legacy provider windows closed) and writes a "[startup] " line on standard output
// for each window it finds. A failure of an essential step is returned at once and
// ends the program. Its last step starts the background scheduler thread with the passes
// of `services` (failing with "failed to spawn thread: " and the system's reason); the
// services outlive the scheduler. Main thread.
Result<> setup_application(const platform::shell::AppHandle& app, const ProgramServices& services,
                           StorePreparation store = StorePreparation::in_setup);

// Stops the scheduler thread that the setup step started, after the tick under way if
// any, and joins it; nothing when none runs. Call it before the application goes away.
void stop_background_scheduler();

// The start-up opening of the store. `StoreOwner::this_process`, for the process that
// holds the single-instance lock: the only opening that may create the file. It imports
// a store from the older location when the data folder has none, creates the data
// folder, opens the file read-write-create, brings it up to the current schema (once per
// process) with the execution-location columns, then repairs wait deadlines, the runs,
// task calls, marketing work and campaign claims that an ended process left unfinished
// (never those another process still carries, store/carriers/run_carriers.h) and
// recurrence schedules that lost their next run. On a store that a start of this program
// left current, it writes nothing. `StoreOwner::running_instance`, for a tool run beside
// the Tovik instance that owns the store (and may be restoring or importing it right now):
// it only brings an existing store up to the current schema; it never imports or creates
// one, refusing with running_instance_preparing_text while the store is missing, has no
// schema yet or a restore is recorded, and leaves the repairs of interrupted work to that
// instance. For a caller that only reads (`ipc::StoreUse::reads`), a store this program left
// current is used as it stands: only the runs and task calls of processes that have since
// ended are repaired, as the program's scheduler repairs them, so no write lock is taken
// while every carrier lives, and a failure of that repair is passed over; a missing, empty
// or older store is still created or upgraded first.
// `RepairsBesideHolder::leave_for_later`, for a tool call whose whole wait for the store
// is its command's busy timeout: when another connection holds the store's write lock for
// a tenth of a second, the repairs are left to a later start instead of waiting for it
// (the window's start, which waits for a held store with its notice, waits).
// A caller that only reads also never waits for the switch to the write-ahead log.
enum class StoreOwner { this_process, running_instance };
enum class RepairsBesideHolder { wait, leave_for_later };
inline constexpr const char* running_instance_preparing_text = data_safety::window_preparing_store_text;
Result<> initialize_database(StoreOwner owner = StoreOwner::this_process,
                             ipc::StoreUse use = ipc::StoreUse::writes,
                             RepairsBesideHolder beside_holder = RepairsBesideHolder::wait);

// The line and notice of a start that upgrades a store of an older version before its
// window opens, which a history of a million results may make last minutes.
inline constexpr const char* store_upgrade_notice_text =
    "Tovik is upgrading its data for this version. This can take a few minutes.";

}  // namespace tovik::app
