/*
 * Takes the folder that holds the database file and has the store sweep its content-asset files;
 * without a known parent folder nothing is removed.
 */
#include "creative/import/leftover_media_files.h"

#include "store/managed_files/unrecorded_files.h"
#include "store/sqlite/connection.h"

namespace tovik::creative {

void remove_unrecorded_media_files(store::Database& connection) {
    auto database_path = store::database_file_path();
    if (!database_path || !database_path->has_parent_path())
        return;
    store::remove_unrecorded_files(connection, database_path->parent_path(), store::content_asset_files);
}

}  // namespace tovik::creative
