#include <mutex>
#include <set>
#include <system_error>

#include "upgrade/store_stamp.h"
#include "upgrade/upgrade_list.h"

namespace tovik::upgrade {
namespace {

// The files this process has already brought up to date. Every connection of the
// process may ask for an upgrade, but the list only has to run once per file: running it
// again would rewrite the attempt triggers and bump the schema version each time.
std::mutex migrated_mutex;
std::set<std::filesystem::path> migrated_files;  // guarded by migrated_mutex

std::filesystem::path identity_of(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

}  // namespace

Result<> migrate_database_once(store::Database& connection, const std::filesystem::path& path) {
    std::filesystem::path identity = identity_of(path);
    // Held for the whole upgrade so two threads never run the list on the same file at
    // the same time (a guarded migration would fail on the second one's record).
    std::lock_guard lock(migrated_mutex);
    if (migrated_files.contains(identity))
        return {};
    if (TRY(has_current_stamp(connection)))
        TRY(run_start_repairs(connection));
    else
        TRY(migrate_database(connection));
    migrated_files.insert(std::move(identity));
    return {};
}

}  // namespace tovik::upgrade
