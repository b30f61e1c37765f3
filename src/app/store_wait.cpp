#include "app/store_wait.h"

#include <filesystem>
#include <string>

#include "store/sqlite/connection.h"
#include "upgrade/store_stamp.h"

namespace tovik::app {

namespace {

bool store_file_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

Result<bool> store_write_lock_free(std::chrono::milliseconds wait) {
    auto path = TRY(store::database_file_path());
    if (!store_file_exists(path))
        return true;
    return store::write_lock_free_within(path, wait);
}

Result<bool> store_needs_upgrade() {
    auto path = TRY(store::database_file_path());
    if (!store_file_exists(path))
        return false;
    auto connection = TRY(store::open_database_at(path, store::OpenMode::ReadWrite));
    return !TRY(upgrade::has_current_stamp(connection));
}

}  // namespace tovik::app
