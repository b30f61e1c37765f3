#pragma once
// The single-instance lock: one windowed Tovik per user, held on ".instance.lock" in the
// application data directory for the life of the process. Guests of the store (the
// developer tool) never hold it beyond a start's own repairs, which they do under the
// start-up lock ".start-up.lock": a windowed start waits a bounded moment on that lock
// before it takes its own, so a guest's repairs never run under a starting window and a
// guest's work never keeps a window from starting. A windowed start also marks itself on
// ".window-start.lock" until its store is ready, and a guest that finds the mark lets the
// window go first: it waits for that start to end and then works beside the window, so a
// stream of guests, each taking the start-up lock in turn, never keeps a window waiting
// for more than the one guest's repairs under way when it came.
// docs/locks-and-threads.md lists every lock file and thread of the program.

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
// The line a windowed start shows when that wait lasts more than a moment.
inline constexpr const char* guest_repairs_notice_text =
    "Tovik is waiting for tovik-invoke to finish preparing its data.";

inline constexpr const char* window_start_mark_file = ".window-start.lock";
// What a guest answers when a windowed start, which may be restoring, importing or
// upgrading the store, is still under way after guest_window_start_wait.
inline constexpr const char* window_preparing_store_text =
    "Tovik is restoring or importing its data. Try again once it has started.";
// How long a guest waits for a windowed start under way to end.
inline constexpr std::chrono::seconds guest_window_start_wait{30};

inline constexpr const char* window_end_mark_file = ".window-end.lock";
// The line and notice of a start that waits for an instance whose window has gone to end.
inline constexpr const char* previous_window_ending_text =
    "Tovik is waiting for its previous window to finish closing. Tovik opens as soon as it has.";

// Creates the data directory with its parents and takes the mark of a windowed start: a
// shared lock on ".window-start.lock" (several starts may mark themselves at once; all but
// one are then refused by the instance lock). Blocks only for the instant a guest looks at
// the mark. Fails with "Could not locate the application data directory" or with a
// sentence carrying the file system's text. Take it before acquire_single_instance_lock
// and keep it until the start's store is ready (prepared, upgraded and repaired), and let
// go of it before anything waits for a person. Any thread.
Result<platform::FileLock> mark_window_start();

// Creates the data directory with its parents, waits up to `wait_for_guest` for the
// start-up lock (held by a guest doing a start's repairs), then opens or creates
// ".instance.lock" (never truncated, not inherited by started programs) and takes an
// exclusive lock without waiting, and lets go of the start-up lock. Fails with "Could
// not locate the application data directory", with a sentence carrying the file system's
// text when a folder or file cannot be made or opened, with guest_repairs_too_long_text
// when the wait ends first, with previous_window_ending_text (ErrorKind::closing) when the
// instance that holds the lock has marked its end (mark_window_end) and so lets go of it
// soon (a mark that cannot be opened, a folder for one, marks nothing), or with already_running_text when the instance lock is not granted for any other
// reason. Keep the returned lock for as long as the instance runs. Main thread, at start-up.
Result<platform::FileLock> acquire_single_instance_lock(std::chrono::milliseconds wait_for_guest = guest_repairs_wait);

// The mark of an instance whose window has gone and which is ending (its web processes, its
// store): an exclusive lock on ".window-end.lock", taken once its event loop has ended and
// kept until it has let go of its instance lock, so that a start in the meantime waits for
// it rather than answering that Tovik is already running. Blocks only for the instant a
// start looks at the mark (a shared lock, taken without waiting, held while it tries the
// instance lock). Fails as mark_window_start does. Any thread.
Result<platform::FileLock> mark_window_end();

// What a guest holds while it does a start's own work on the data directory and the store
// (leftover work, a waiting restore, the repairs of interrupted work): the start-up lock
// and the instance lock. While it holds them no window starts; it lets go of both as soon
// as that work (or a command that must not meet a window either) is done.
struct GuestStartUpLocks {
    platform::FileLock start_up;
    platform::FileLock instance;
};

// For a guest: first waits while a windowed start is under way (its mark is held), then
// waits for the start-up lock (another guest's repairs), and then answers both locks when
// no windowed instance runs, or nothing, having let go of the start-up lock, when one does
// (the guest then only uses the store that instance put in place). A window that marks
// its start while the guest waits for the start-up lock goes first all the same. With
// `wait_for_start_up` the start-up lock is waited for that long at most, from the call's
// start, and nothing is answered when it is still held then, as beside a window: its
// holder (a guest stopped inside its start's work, say) keeps the start to itself, and the
// guest uses the store as it stands instead of keeping every later call waiting for it.
// Fails with window_preparing_store_text when a windowed start is still under way after
// `wait_for_window`, and with a sentence as acquire_single_instance_lock does for its
// files. Any thread.
Result<std::optional<GuestStartUpLocks>> acquire_guest_start_up_locks(
    std::chrono::milliseconds wait_for_window = guest_window_start_wait,
    std::optional<std::chrono::milliseconds> wait_for_start_up = std::nullopt);

}  // namespace tovik::data_safety
