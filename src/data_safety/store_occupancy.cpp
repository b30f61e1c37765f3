#include "data_safety/store_occupancy.h"

#include <mutex>
#include <thread>

#include "platform/folders.h"

namespace tovik::data_safety {

namespace {

std::mutex held_mutex;
std::optional<platform::FileLock> held;  // guarded by held_mutex: this process's share

}  // namespace

Result<bool> enter_store() {
    std::lock_guard lock(held_mutex);
    if (held)
        return true;
    std::filesystem::path data_dir = TRY(platform::app_data_dir());
    auto share = platform::FileLock::acquire(data_dir / store_occupancy_lock_file, platform::LockMode::Shared,
                                             platform::LockWait::DontWait);
    if (share) {
        held.emplace(std::move(*share));
        return true;
    }
    if (share.error().failure == platform::LockFailure::NotGranted)
        return false;
    return fail(share.error().message);
}

void leave_store() {
    std::lock_guard lock(held_mutex);
    held.reset();
}

Result<std::optional<platform::FileLock>> claim_store_for_replacement(const std::filesystem::path& data_dir,
                                                                      std::chrono::milliseconds wait) {
    // flock has no waiting with a time limit, so the claim is tried again and again; a
    // process that starts meanwhile cannot take a share behind it for long, since starts
    // wait for the start-up lock or, beside a window, refuse while a restore is recorded.
    auto claim = platform::FileLock::acquire_within(data_dir / store_occupancy_lock_file, platform::LockMode::Exclusive,
                                                    wait, std::chrono::milliseconds(20));
    if (!claim)
        return fail(claim.error().message);
    return std::move(*claim);
}

}  // namespace tovik::data_safety
