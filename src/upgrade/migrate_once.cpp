#include "store/sqlite/once_per_file.h"
#include "upgrade/store_stamp.h"
#include "upgrade/upgrade_list.h"

namespace tovik::upgrade {
namespace {

// The files this process has already brought up to date. Every connection of the
// process may ask for an upgrade, but the list only has to run once per file: running it
// again would rewrite the attempt triggers and bump the schema version each time. The gate
// is held for the whole upgrade so two threads never run the list on the same file at the
// same time (a guarded migration would fail on the second one's record).
store::OncePerFile migrated_files;

enum class StartRepairs { run, skip };

Result<> migrate_once(store::Database& connection, const std::filesystem::path& path, StartRepairs repairs) {
    return migrated_files.run(path, [&connection, repairs]() -> Result<> {
        if (!TRY(has_current_stamp(connection)))
            return migrate_database(connection);
        if (repairs == StartRepairs::skip)
            return {};
        return run_start_repairs(connection);
    });
}

}  // namespace

Result<> migrate_database_once(store::Database& connection, const std::filesystem::path& path) {
    return migrate_once(connection, path, StartRepairs::run);
}

Result<> migrate_database_once_for_reads(store::Database& connection, const std::filesystem::path& path) {
    return migrate_once(connection, path, StartRepairs::skip);
}

}  // namespace tovik::upgrade
