#include "data_safety/instance_lock.h"

#include <filesystem>

#include "platform/folders.h"
#include "platform/os_error.h"

namespace tovik::data_safety {

Result<platform::FileLock> acquire_single_instance_lock() {
    std::filesystem::path data_dir = TRY(platform::app_data_dir());
    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    if (error)
        return fail(platform::file_error_text("create", data_dir, error.value()));

    auto lock = platform::FileLock::acquire(data_dir / ".instance.lock",
                                            platform::LockMode::Exclusive,
                                            platform::LockWait::DontWait);
    if (lock)
        return std::move(*lock);
    if (lock.error().failure == platform::LockFailure::NotGranted)
        return fail(already_running_text);
    return fail(lock.error().message);
}

}  // namespace tovik::data_safety
