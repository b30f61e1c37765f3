#include "data_safety/instance_lock.h"

#include <algorithm>
#include <expected>
#include <filesystem>

#include "data_safety/linked_files.h"
#include "platform/folders.h"
#include "platform/os_error.h"

namespace tovik::data_safety {

namespace {

Result<std::filesystem::path> made_data_directory() {
    std::filesystem::path data_dir = TRY(platform::app_data_dir());
    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    if (error)
        return fail(platform::file_error_text("create", data_dir, error.value()));
    return data_dir;
}

// The data directory for a start, a window's or a call's: a folder copied with its links is
// told every file it shares at once, rather than one lock file at a time as each is opened.
// A window's end looks at none of them: it goes on however its folder was linked meanwhile.
Result<std::filesystem::path> made_data_directory_for_a_start() {
    std::filesystem::path data_dir = TRY(made_data_directory());
    TRY(refuse_data_folder_with_linked_files(data_dir));
    return data_dir;
}

// A lock's outcome, its failure as the sentence that carries the file system's text.
Result<std::optional<platform::FileLock>> lock_outcome(
    std::expected<std::optional<platform::FileLock>, platform::LockError> lock) {
    if (!lock)
        return fail(lock.error().message);
    return std::move(*lock);
}

// The instance lock, tried once without waiting: nothing when another process holds it.
Result<std::optional<platform::FileLock>> try_instance_lock(const std::filesystem::path& data_dir) {
    return lock_outcome(platform::FileLock::try_acquire(data_dir / ".instance.lock", platform::LockMode::Exclusive));
}

// The start-up lock, tried until `wait` has passed: nothing when it was still held then.
// Guests that see the window's mark stay away from it, so once the guest whose repairs
// were under way when the window came lets go, the lock is soon free: a short turn finds
// it so.
Result<std::optional<platform::FileLock>> wait_for_start_up_lock(const std::filesystem::path& data_dir,
                                                                 std::chrono::milliseconds wait) {
    return lock_outcome(platform::FileLock::acquire_within(data_dir / start_up_lock_file, platform::LockMode::Exclusive,
                                                           wait, std::chrono::milliseconds(5)));
}

enum class WindowStart { none, under_way };

// Whether a windowed start holds its mark: a guest's look takes the mark exclusively
// without waiting and lets go at once. Two guests that look in the same instant may each
// see the other's look as a start under way; that costs the one who waits a short turn.
Result<WindowStart> window_start_state(const std::filesystem::path& data_dir) {
    auto look = TRY(lock_outcome(
        platform::FileLock::try_acquire(data_dir / window_start_mark_file, platform::LockMode::Exclusive)));
    return look ? WindowStart::none : WindowStart::under_way;
}

// Returns once no windowed start holds its mark, looking as window_start_state does every
// 10 ms, or fails with window_preparing_store_text when one still does at `deadline`.
Result<> wait_while_a_window_starts(const std::filesystem::path& data_dir,
                                    std::chrono::steady_clock::time_point deadline) {
    const auto left = std::max(
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
        std::chrono::milliseconds(0));
    auto look = TRY(lock_outcome(platform::FileLock::acquire_within(
        data_dir / window_start_mark_file, platform::LockMode::Exclusive, left, std::chrono::milliseconds(10))));
    if (!look)
        return fail(window_preparing_store_text);
    return {};
}

// The mark `file` in the data directory, in `mode`, waiting for it.
Result<platform::FileLock> take_mark(const std::filesystem::path& data_dir, const char* file,
                                     platform::LockMode mode) {
    auto mark = platform::FileLock::acquire(data_dir / file, mode, platform::LockWait::Wait);
    if (!mark)
        return fail(mark.error().message);
    return std::move(*mark);
}

}  // namespace

Result<platform::FileLock> mark_window_start() {
    return take_mark(TRY(made_data_directory_for_a_start()), window_start_mark_file, platform::LockMode::Shared);
}

Result<platform::FileLock> mark_window_end() {
    return take_mark(TRY(made_data_directory()), window_end_mark_file, platform::LockMode::Exclusive);
}

Result<platform::FileLock> acquire_single_instance_lock(std::chrono::milliseconds wait_for_guest) {
    std::filesystem::path data_dir = TRY(made_data_directory_for_a_start());
    // Held only while the instance lock is taken: from then on a guest finds the instance
    // lock held and leaves the start's work to this instance.
    std::optional<platform::FileLock> start_up = TRY(wait_for_start_up_lock(data_dir, wait_for_guest));
    if (!start_up)
        return fail(guest_repairs_too_long_text);
    std::optional<platform::FileLock> instance = TRY(try_instance_lock(data_dir));
    if (instance)
        return std::move(*instance);
    // The instance that holds the lock may be ending. While this start looks at its mark,
    // no instance can mark its end, so an instance found running once the look is held
    // is not ending; one that let go of both meanwhile has ended. A mark that cannot be
    // opened (a folder, a link to one, a loop of links) marks nothing, as no instance could
    // have taken it either: the instance lock alone then answers.
    // A mark shared with another folder (a hard link) is refused by name as every lock file is.
    auto look = platform::FileLock::try_acquire(data_dir / window_end_mark_file, platform::LockMode::Shared);
    if (look && !*look)
        return fail(ErrorKind::closing, previous_window_ending_text);
    if (!look && look.error().failure == platform::LockFailure::SecondName)
        return fail(look.error().message);
    instance = TRY(try_instance_lock(data_dir));
    if (!instance)
        return fail(already_running_text);
    return std::move(*instance);
}

Result<std::optional<GuestStartUpLocks>> acquire_guest_start_up_locks(
    std::chrono::milliseconds wait_for_window, std::optional<std::chrono::milliseconds> wait_for_start_up) {
    std::filesystem::path data_dir = TRY(made_data_directory_for_a_start());
    const auto began = std::chrono::steady_clock::now();
    const auto deadline = began + wait_for_window;
    while (true) {
        TRY(wait_while_a_window_starts(data_dir, deadline));
        std::optional<platform::FileLock> start_up;
        if (wait_for_start_up) {
            const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(
                                           began + *wait_for_start_up - std::chrono::steady_clock::now()),
                                       std::chrono::milliseconds(0));
            start_up = TRY(wait_for_start_up_lock(data_dir, left));
            if (!start_up)
                return std::optional<GuestStartUpLocks>();
        } else {
            auto waited = platform::FileLock::acquire(data_dir / start_up_lock_file, platform::LockMode::Exclusive,
                                                      platform::LockWait::Wait);
            if (!waited)
                return fail(waited.error().message);
            start_up.emplace(std::move(*waited));
        }
        // A window marks its start before it waits for the start-up lock: one that came
        // while this guest waited for the lock goes first, and this guest, letting go of
        // the lock, waits for that start to end.
        if (TRY(window_start_state(data_dir)) == WindowStart::under_way)
            continue;
        // A window takes the start-up lock before the instance lock, so none can take the
        // instance lock between this look and the end of the guest's work.
        std::optional<platform::FileLock> instance = TRY(try_instance_lock(data_dir));
        if (!instance)
            return std::optional<GuestStartUpLocks>();
        return std::optional(GuestStartUpLocks{std::move(*start_up), std::move(*instance)});
    }
}

}  // namespace tovik::data_safety
