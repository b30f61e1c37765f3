#pragma once
// Bringing tovik.sqlite of any age, or an empty file, up to the current schema.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "store/database.h"
#include "support/result.h"

namespace tovik::upgrade {

// Runs the whole ordered upgrade list on the connection: the initial schema batch, every
// column that is missing, each area's schema step, the repairs that run on every call,
// the numbered migrations not yet recorded in tovik_schema_migrations, and last the
// indexes that the reads need. Each step runs in one immediate transaction together with
// the version it records (the starter identity step opens its own), so an interrupted
// upgrade leaves the file after its last committed step. Sets no pragma. The first
// failing step is rolled back and ends the call with that step's text. Repeating it on a
// current file changes no row.
// Requires: no transaction open on the connection.
Result<> migrate_database(store::Database& connection);

// The names of the list's steps, in their order.
std::vector<std::string_view> upgrade_step_names();

// For tests that interrupt an upgrade: where the list stands when it calls the observer.
enum class UpgradePoint {
    before_commit,  // the step's work is done and its transaction still open
    committed,      // the step is on the file
};
using UpgradeObserver = std::function<void(std::string_view step, UpgradePoint point)>;

// migrate_database that calls `observer` (when set) at both points of every step; a step
// that commits by itself reports only `committed`.
Result<> migrate_database(store::Database& connection, const UpgradeObserver& observer);

// migrate_database at most once per process for each database file (by its canonical
// path): later calls for a file that was upgraded successfully return at once. A failed
// upgrade is tried again by the next call. Thread-safe.
Result<> migrate_database_once(store::Database& connection, const std::filesystem::path& path);

}  // namespace tovik::upgrade
