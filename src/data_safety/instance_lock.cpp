#include "data_safety/instance_lock.h"

#include <filesystem>
#include <thread>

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

// The instance lock, tried once without waiting: nothing when another process holds it.
Result<std::optional<platform::FileLock>> try_instance_lock(const std::filesystem::path& data_dir) {
    auto lock = platform::FileLock::acquire(data_dir / ".instance.lock", platform::LockMode::Exclusive,
                                            platform::LockWait::DontWait);
    if (lock)
        return std::optional(std::move(*lock));
    if (lock.error().failure == platform::LockFailure::NotGranted)
        return std::optional<platform::FileLock>();
    return fail(lock.error().message);
}

// The start-up lock, tried until `wait` has passed: nothing when it was still held then.
Result<std::optional<platform::FileLock>> wait_for_start_up_lock(const std::filesystem::path& data_dir,
                                                                 std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        auto lock = platform::FileLock::acquire(data_dir / start_up_lock_file, platform::LockMode::Exclusive,
                                                platform::LockWait::DontWait);
        if (lock)
            return std::optional(std::move(*lock));
        if (lock.error().failure != platform::LockFailure::NotGranted)
            return fail(lock.error().message);
        if (std::chrono::steady_clock::now() >= deadline)
            return std::optional<platform::FileLock>();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

Result<platform::FileLock> acquire_single_instance_lock(std::chrono::milliseconds wait_for_guest) {
    std::filesystem::path data_dir = TRY(made_data_directory());
    // Held only while the instance lock is taken: from then on a guest finds the instance
    // lock held and leaves the start's work to this instance.
    std::optional<platform::FileLock> start_up = TRY(wait_for_start_up_lock(data_dir, wait_for_guest));
    if (!start_up)
        return fail(guest_repairs_too_long_text);
    std::optional<platform::FileLock> instance = TRY(try_instance_lock(data_dir));
    if (!instance)
        return fail(already_running_text);
    return std::move(*instance);
}

Result<std::optional<GuestStartUpLocks>> acquire_guest_start_up_locks() {
    std::filesystem::path data_dir = TRY(made_data_directory());
    auto start_up = platform::FileLock::acquire(data_dir / start_up_lock_file, platform::LockMode::Exclusive,
                                                platform::LockWait::Wait);
    if (!start_up)
        return fail(start_up.error().message);
    // A window takes the start-up lock before the instance lock, so none can take the
    // instance lock between this look and the end of the guest's work.
    std::optional<platform::FileLock> instance = TRY(try_instance_lock(data_dir));
    if (!instance)
        return std::optional<GuestStartUpLocks>();
    return std::optional(GuestStartUpLocks{std::move(*start_up), std::move(*instance)});
}

}  // namespace tovik::data_safety
