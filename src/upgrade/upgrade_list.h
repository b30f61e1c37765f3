#pragma once
// Bringing tovik.sqlite of any age, or an empty file, up to the current schema.

#include <filesystem>

#include "store/database.h"
#include "support/result.h"

namespace tovik::upgrade {

// Runs the whole ordered upgrade list on the connection: the initial schema batch, every
// column that is missing, each area's schema step, the repairs that run on every call,
// and the numbered migrations not yet recorded in tovik_schema_migrations. Opens no
// transaction of its own (each statement commits by itself; a guarded migration records
// its version after its last statement) and sets no pragma. The first failing step ends
// the call with that step's text. Repeating it on a current file changes no row.
// Requires: no other connection of this process writes meanwhile.
Result<> migrate_database(store::Database& connection);

// migrate_database at most once per process for each database file (by its canonical
// path): later calls for a file that was upgraded successfully return at once. A failed
// upgrade is tried again by the next call. Thread-safe.
Result<> migrate_database_once(store::Database& connection, const std::filesystem::path& path);

}  // namespace tovik::upgrade
