#pragma once
// The single-instance lock: one windowed Tovik per user, held on ".instance.lock" in the
// application data directory for the life of the process. Guests of the store (the
// developer tool) never hold it beyond a start's own repairs, which they do under the
// start-up lock ".start-up.lock": a windowed start waits a bounded moment on that lock
// before it takes its own, so a guest's repairs never run under a starting window and a
// guest's work never keeps a window from starting.

#include <chrono>
#include <optional>

#include "platform/file_lock.h"
#include "support/result.h"

namespace tovik::data_safety {

inline constexpr const char* already_running_text =
    "Tovik is already running. Open the existing window.";
inline constexpr const char* start_up_lock_file = ".start-up.lock";
inline constexpr const char* guest_repairs_too_long_text =
    "Tovik could not start because tovik-invoke was still preparing its data. Try again in a moment.";
// How long a windowed start waits for a guest's start-up repairs to end.
inline constexpr std::chrono::seconds guest_repairs_wait{30};

// Creates the data directory with its parents, waits up to `wait_for_guest` for the
// start-up lock (held by a guest doing a start's repairs), then opens or creates
// ".instance.lock" (never truncated, not inherited by started programs) and takes an
// exclusive lock without waiting, and lets go of the start-up lock. Fails with "Could
// not locate the application data directory", with a sentence carrying the file system's
// text when a folder or file cannot be made or opened, with guest_repairs_too_long_text
// when the wait ends first, or with already_running_text when the instance lock is not
// granted for any reason. Keep the returned lock for as long as the instance runs. Main
// thread, at start-up.
Result<platform::FileLock> acquire_single_instance_lock(std::chrono::milliseconds wait_for_guest = guest_repairs_wait);

// What a guest holds while it does a start's own work on the data directory and the store
// (leftover work, a waiting restore, the repairs of interrupted work): the start-up lock
// and the instance lock. While it holds them no window starts; it lets go of both as soon
// as that work (or a command that must not meet a window either) is done.
struct GuestStartUpLocks {
    platform::FileLock start_up;
    platform::FileLock instance;
};

// For a guest: waits for the start-up lock (another guest's repairs, or a window taking
// its lock), then answers both locks when no windowed instance runs, or nothing, having
// let go of the start-up lock, when one does (the guest then only uses the store that
// instance put in place). Fails with a sentence as acquire_single_instance_lock does for
// its files. Any thread.
Result<std::optional<GuestStartUpLocks>> acquire_guest_start_up_locks();

}  // namespace tovik::data_safety
