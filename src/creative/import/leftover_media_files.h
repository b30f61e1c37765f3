#pragma once
// The start-up removal of media files that no artifact version records: what an import or
// a generation killed between writing its file and committing its version left in the
// content folder.

#include "store/sqlite/database.h"

namespace tovik::creative {

// Removes every file in an artifact's folder of `content-assets` that no version names as
// its output or preview, and the folders that are then empty and named by no version.
// Every writer of the content folder writes while it holds the store's write lock, so a
// file being written now is never taken for a leftover. Failures are passed over. At
// start-up, by the process that holds the single-instance lock.
void remove_unrecorded_media_files(store::Database& connection);

}  // namespace tovik::creative
