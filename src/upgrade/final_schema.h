#pragma once
// The schema that the upgrade list ends with, as the SQL of its objects, and a new store
// created at that schema directly. Running the list on an empty file adds dozens of
// columns one ALTER TABLE at a time, each of which makes SQLite parse the whole schema
// again; creating every table with its final columns at once costs a fraction of that.
// The list still runs on such a store afterwards, and finds its schema in place.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::upgrade {

// The SQL of every object of the connection's main schema in the order of their creation
// (sqlite_master's rowid order), without SQLite's own tables, automatic indexes and the
// shadow tables that virtual tables make for themselves.
Result<std::vector<std::string>> read_schema_objects(store::Database& connection);

// Runs the objects' SQL in one immediate transaction on an empty store; any failure rolls
// all of it back. Requires: no transaction open.
Result<> create_schema_objects(store::Database& connection, std::span<const std::string_view> objects);

// A new store in one commit: the objects' SQL, then the whole upgrade list (which finds
// them in place and adds its rows and versions) and the stamp of a current store, all in
// one transaction, inside which the list's own transactions are savepoints. Any failure
// rolls all of it back and leaves the file empty. A store that has a schema when the
// transaction begins (another process gave it one) is left as it is. Requires: no
// transaction open, and `objects` the final schema of this program's upgrade list.
Result<> create_store_at_final_schema(store::Database& connection, std::span<const std::string_view> objects);

}  // namespace tovik::upgrade
