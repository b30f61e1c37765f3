#pragma once
// Bringing tovik.sqlite of any age, or an empty file, up to the current schema.

#include <filesystem>
#include <functional>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::upgrade {

// Runs the whole ordered upgrade list on the connection: the initial schema batch, every
// column that is missing, each area's schema step, the repairs that run on every call,
// the numbered migrations not yet recorded in tovik_schema_migrations, and last the
// indexes that the reads need. The list runs in one immediate transaction (the few steps
// that commit by themselves, the starter identity first, divide it in parts), so each step's work commits
// together with the version it records, and an interrupted or failing upgrade leaves the
// file as it stood before the interrupted part. Leaves the connection's pragmas as it found
// them (its page cache has more room while the list runs). The first failing step ends
// the call with that step's text. Repeating it on a current file changes no row.
// Requires: no transaction open on the connection, unless an enclosing transaction
// (store/sqlite/enclosing_transaction.h) is, which then holds all of it.
Result<> migrate_database(store::Database& connection);

// For tests that interrupt an upgrade: called with each step's name once its work is done,
// before the list goes on (and before the commit that ends its part of the list).
using UpgradeObserver = std::function<void(std::string_view step)>;
Result<> migrate_database(store::Database& connection, const UpgradeObserver& observer);

// The steps of the list that repair rows at every start, in one immediate transaction;
// for a store that needs none of the rest (upgrade/store_stamp.h). Writes nothing when no
// row needs a repair. Requires: no transaction open on the connection.
Result<> run_start_repairs(store::Database& connection);

// migrate_database at most once per process for each database file (by its canonical
// path): later calls for a file that was upgraded successfully return at once. A failed
// upgrade is tried again by the next call. A store that carries the stamp of this
// program's completed upgrade gets only run_start_repairs: its schema and versions are
// read, and nothing is written unless a row needs repair. Thread-safe.
Result<> migrate_database_once(store::Database& connection, const std::filesystem::path& path);

// The same for a process that only reads the store: a store this program left current is
// left as it stands, without the repairs, which take the store's write lock; any other
// store is upgraded. Later calls of either function for the file then return at once.
Result<> migrate_database_once_for_reads(store::Database& connection, const std::filesystem::path& path);

}  // namespace tovik::upgrade
