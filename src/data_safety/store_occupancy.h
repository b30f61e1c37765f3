#pragma once
// The store's occupancy lock, ".store-occupancy.lock" beside the store's real file (in the
// data directory, or where its link leads: store::store_locks_folder), so that a process
// that reaches the store through a linked data folder keeps a restore out as well: every
// process of the program that uses the store (the window, tovik-invoke) holds it shared
// from the end of its start until it ends, and a restore holds it exclusively while it
// prepares and installs, so the store is replaced only when no other process is inside
// it. The agent server keeps out of a restore through its own lock (question sharing).
// docs/locks-and-threads.md lists every lock file and thread of the program.

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/file_lock.h"
#include "support/result.h"

namespace tovik::data_safety {

inline constexpr const char* store_occupancy_lock_file = ".store-occupancy.lock";

// How long a start waits for the processes inside the store to leave before it leaves a
// recorded restore for a later start.
inline constexpr std::chrono::seconds store_vacancy_wait{3};

// Takes this process's shared hold on the lock of the application data directory's store without
// waiting (the file is created when missing), kept until leave_store or the end of the
// process; a program this one becomes by exec never inherits it. A second call succeeds
// at once. Fails, holding nothing, with window_preparing_store_text (instance_lock.h) while
// a restore holds the lock: the store must not be opened then. Fails with "Could not
// locate the application data directory" or with the file system's text when the file
// cannot be made or opened. Any thread.
Result<> enter_store();

// Lets go of this process's hold, if it has one. Any thread.
void leave_store();

// The exclusive hold that replacing the store needs, tried until `wait` has passed:
// nothing when some process still holds its share then. Fails with the file system's
// text when the file cannot be made or opened. Requires: this process holds no share
// (a share of its own would keep it waiting). Any thread.
Result<std::optional<platform::FileLock>> claim_store_for_replacement(const std::filesystem::path& data_dir,
                                                                      std::chrono::milliseconds wait);

}  // namespace tovik::data_safety
