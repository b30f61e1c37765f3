#pragma once
// The removal, at start-up, of the files that the program's own folders hold without the
// row that records them: what a process killed between writing a file and committing its
// row left behind, which no screen shows and every backup would copy.

#include <filesystem>
#include <string_view>

#include "store/sqlite/database.h"

namespace tovik::store {

// `folder` holds one folder per record ("{folder}/{record folder}/{file}"); the single text
// column of `recorded_paths_query` gives the paths of every file that rows record (NULL and
// empty values are skipped). A file is kept when a recorded path ends in its record
// folder's name and its own name, so paths written before the data folder moved still
// count; every other entry of a record folder is removed, and a record folder that is then
// empty and named by no recorded path goes too. Entries directly in `folder` that are not
// folders, and links, are left alone. Runs inside an immediate transaction: writers of
// these folders write their files while they hold the store's write lock, so none is
// half way between its file and its row while this looks. Nothing is written to the
// store; a failure to read it or to remove a file leaves the files as they are, and the
// start goes on. Requires: no transaction open on `connection`.
void remove_unrecorded_files(Database& connection, const std::filesystem::path& folder,
                             std::string_view recorded_paths_query);

}  // namespace tovik::store
