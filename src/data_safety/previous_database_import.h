#pragma once
// Bringing a store over, once, from the location older builds used, when the data
// directory holds none yet. The older file is only read.

#include <filesystem>

#include "support/result.h"

namespace tovik::data_safety {

// Nothing when a regular file is at `database` or no file is at `previous`. Otherwise
// copies `previous` with SQLite's online backup into a new file of a new ".tmpXXXXXX"
// folder beside `database`, checks the copy (journal mode "delete", integrity "ok"),
// flushes it, moves it to `database` without replacing anything and flushes the folder.
// When a rollback journal or write-ahead log lies beside `previous`, or the older store is
// in write-ahead-log mode, it is first copied with its companions into the import folder
// (mode 0700) and opened there, where SQLite recovers the copy.
// A folder or link at `database` fails with "The workspace database path is occupied by
// an unexpected file type."; copy failures read "Could not import the previous Tovik
// database: " and the cause. The import folder is removed on every way out. Main
// thread, before anything opens the store.
Result<> import_previous_database(const std::filesystem::path& previous, const std::filesystem::path& database);

}  // namespace tovik::data_safety
