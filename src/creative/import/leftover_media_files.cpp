#include "creative/import/leftover_media_files.h"

#include "store/managed_files/unrecorded_files.h"
#include "store/sqlite/connection.h"

namespace tovik::creative {

void remove_unrecorded_media_files(store::Database& connection) {
    auto database_path = store::database_file_path();
    if (!database_path || !database_path->has_parent_path())
        return;
    store::remove_unrecorded_files(connection, database_path->parent_path() / "content-assets",
                                   "SELECT output_file_reference FROM creative_artifact_versions UNION ALL "
                                   "SELECT preview_reference FROM creative_artifact_versions");
}

}  // namespace tovik::creative
