#pragma once
// The removal, at start-up, of the files that the program's own folders hold without the
// row that records them: what a process killed between writing a file and committing its
// row left behind, which no screen shows and no backup copies.

#include <filesystem>

#include "store/managed_files/recorded_files.h"
#include "store/sqlite/database.h"

namespace tovik::store {

// In `data_dir / folder.name`, removes every entry of a record folder that RecordedFiles
// does not record, and a record folder that is then empty and named by no recorded path.
// Entries directly in the folder that are not folders, and links, are left alone. Runs
// inside an immediate transaction: writers of these folders write their files while they
// hold the store's write lock, so none is half way between its file and its row while this
// looks. Nothing is written to the store; a store without the folder's table, a failure to
// read it or to remove a file leaves the files as they are, and the start goes on.
// Requires: no transaction open on `connection`.
void remove_unrecorded_files(Database& connection, const std::filesystem::path& data_dir,
                             const RecordedFolder& folder);

}  // namespace tovik::store
