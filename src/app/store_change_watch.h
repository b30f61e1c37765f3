#pragma once
// The window follows changes that other processes make to the store: a tool's import, a
// run another process finished. A watch on the blocking pool asks the store once a second
// whether its data changed through another connection and then tells the pages.

#include "platform/shell/app_handle.h"

namespace tovik::app {

// The event the pages receive, with no payload, at most once a second while the store's
// data changes through other connections (other processes, or other connections of this
// one); the pages read again what the shown view lists.
inline constexpr const char* k_store_changed_event = "store-changed";

// Starts the watch for the application `app`. It runs on the blocking pool, never on the
// main thread, reads nothing but the store's data version and the carriers of the runs under
// way (through the index of live runs) on one connection of its own, and the carriers'
// marks beside the store, and ends with the application; when a process that carried runs
// has ended, it repairs what that process left (ended_process_repairs.h) at that look and
// tells the pages; so does a run of this process left running because its end could not be
// written (run_end_after_failure.h), once it can be. At each look it also hands on the live
// runs of this process whose advance another program's hold on the store stopped
// (live_run_advance.h), so that they go on within a second of the hold's end. A store that
// cannot be read now is asked again a second
// later, and so is one whose look ran out of memory: when even the next look's timer cannot
// be had, the watch waits the second out on its thread and looks again. Any thread; call
// once.
void follow_store_changes(const platform::shell::AppHandle& app);

}  // namespace tovik::app
