#include "data_safety/store_occupancy.h"

#include <mutex>

#include "data_safety/instance_lock.h"
#include "platform/folders.h"
#include "store/sqlite/connection.h"

namespace tovik::data_safety {

namespace {

std::mutex held_mutex;
std::optional<platform::FileLock> held;  // guarded by held_mutex: this process's share

}  // namespace

Result<> enter_store() {
    std::lock_guard lock(held_mutex);
    if (held)
        return {};
    std::filesystem::path data_dir = TRY(platform::app_data_dir());
    auto share = platform::FileLock::try_acquire(store::store_locks_folder(data_dir) / store_occupancy_lock_file,
                                                 platform::LockMode::Shared);
    if (!share)
        return fail(share.error().message);
    if (!*share)
        return fail(window_preparing_store_text);
    held = std::move(*share);
    return {};
}

void leave_store() {
    std::lock_guard lock(held_mutex);
    held.reset();
}

Result<std::optional<platform::FileLock>> claim_store_for_replacement(const std::filesystem::path& data_dir,
                                                                      std::chrono::milliseconds wait) {
    // flock has no waiting with a time limit, so the claim is tried again and again; a
    // process that starts meanwhile cannot take a share behind it for long, since starts
    // wait for the start-up lock or for the mark of the window's start that claims it.
    auto claim = platform::FileLock::acquire_within(store::store_locks_folder(data_dir) / store_occupancy_lock_file,
                                                    platform::LockMode::Exclusive, wait, std::chrono::milliseconds(20));
    if (!claim)
        return fail(claim.error().message);
    return std::move(*claim);
}

}  // namespace tovik::data_safety
