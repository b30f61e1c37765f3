#pragma once
// The single-instance lock: one windowed Tovik per user, held on ".instance.lock" in the
// application data directory for the life of the process.

#include "platform/file_lock.h"
#include "support/result.h"

namespace tovik::data_safety {

inline constexpr const char* already_running_text =
    "Tovik is already running. Open the existing window.";

// Creates the data directory with its parents, opens or creates ".instance.lock" there
// (never truncated, not inherited by started programs) and takes an exclusive lock
// without waiting. Fails with "Could not locate the application data directory", with a
// sentence carrying the file system's text when the folder or file cannot be made or
// opened, or with already_running_text when the lock is not granted for any reason.
// Keep the returned lock for as long as the instance runs. Main thread, at start-up.
Result<platform::FileLock> acquire_single_instance_lock();

}  // namespace tovik::data_safety
