#pragma once
// The operations that schema steps are made of: adding a missing column and asking or
// recording whether a numbered migration was applied. Every area's schema step and the
// upgrade list use them on the caller's connection. The window, tool calls and the agent
// server open one store at once, so a change that follows a look at the schema is made in
// one immediate transaction that looks again under the lock (change_schema_when_missing):
// two processes that both found a column missing then add it once.

#include <functional>
#include <span>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::store {

// Reads "PRAGMA table_info(<table>)" and, when no column is named `column` (compared
// byte for byte), runs "ALTER TABLE <table> ADD COLUMN <column> <definition>". An
// existing column keeps its stored definition. Outside a transaction the addition is made
// in an immediate one that reads the columns again first (another process may have added
// it meanwhile); inside the caller's transaction, which must hold the write lock (the look
// was then made under it), as it stands, and a caller's read snapshot is refused before
// anything changes. A missing table fails with the store's "no such table" text. Requires: fixed
// identifiers, never user text (they are not quoted).
Result<> add_column_if_missing(Database& connection, std::string_view table,
                               std::string_view column, std::string_view definition);

// One column that a schema step adds to an existing table when it is missing.
struct ColumnAddition {
    std::string_view table;
    std::string_view column;
    std::string_view definition;
};

// add_column_if_missing for each addition, in order; stops at the first failure.
Result<> add_columns_if_missing(Database& connection, std::span<const ColumnAddition> additions);

// Whether every column of `additions` is in its table (false for a missing table).
Result<bool> columns_present(Database& connection, std::span<const ColumnAddition> additions);

// Whether every table, index, view or trigger that `ddl` makes "IF NOT EXISTS" is in the
// store; false also when some statement of `ddl` is not such a creation.
Result<bool> schema_objects_present(Database& connection, std::string_view ddl);

// Schema work that looks at the store and changes what it finds missing, made safe beside
// other processes that open the same store: `complete` (reads only) says whether anything is
// missing; when something is, `change` runs inside one immediate transaction (an
// EnclosingTransaction, so transactions that `change` begins are part of it) after
// `complete` was asked again under the lock, and nothing is changed when another process
// completed the schema meanwhile. Inside a transaction of the caller's that holds the write
// lock (the upgrade list's), `change` runs there when something is missing; inside one that
// does not (a read snapshot, whose look was not under the lock) nothing is changed and the
// call fails. Fails
// with the first failure of either, leaving the store as it was.
Result<> change_schema_when_missing(Database& connection, const std::function<Result<bool>()>& complete,
                                    const std::function<Result<>()>& change);

// Runs `ddl`, statements that each make a table, index, view or trigger "IF NOT EXISTS",
// only when one of the things it names is missing from the store: "CREATE ... IF NOT EXISTS"
// of something that exists changes nothing, yet SQLite counts it as a write, and a write
// takes the writers' turn, which a current store's open should never wait for. A text with
// any other statement is run as it stands. Fails with the store's text.
Result<> execute_schema_when_missing(Database& connection, std::string_view ddl);

// "SELECT EXISTS(SELECT 1 FROM tovik_schema_migrations WHERE version=N)".
Result<bool> migration_applied(Database& connection, int version);

// Records a migration with a fresh now_ms(). The plain form fails when the version is
// already recorded; the "if missing" form (INSERT OR IGNORE) leaves an existing row.
Result<> record_migration(Database& connection, int version, std::string_view name);
Result<> record_migration_if_missing(Database& connection, int version, std::string_view name);

}  // namespace tovik::store
