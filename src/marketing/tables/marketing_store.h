#pragma once
// The marketing opener: a connection to the store on which the marketing tables, their
// added columns and their migration rows are current, and the one-time data steps that
// come with them (the campaign back-fill, the grounding audit and the reclassification of
// campaign runs that only repeated an earlier post).

#include <initializer_list>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing::tables {

// Opens the store read-write (never creating the file: start-up does that, with the
// core tables the marketing tables refer to), with a 5-second busy timeout and foreign
// keys on, then runs ensure_marketing_schema. Answers the store's own text on failure
// ("Could not locate the application data directory" without a data directory). The
// caller owns the connection; any thread.
Result<store::Database> open_database_with_foreign_keys();

// Brings the marketing schema up to date on `connection`: a current store is left
// untouched (no write is made, so no write lock is taken); otherwise the whole of it runs in
// one immediate transaction that looks at the store again under the lock, so that another
// process doing the same at once changes nothing twice. The first failing statement ends
// it with the store's text and leaves the store as it was; the next open tries again.
// Inside a transaction of the caller's that writes (the upgrade list's), it runs there.
Result<> ensure_marketing_schema(store::Database& connection);

// True when `table` exists and has every one of `columns`.
Result<bool> table_has_columns(store::Database& connection, std::string_view table,
                               std::initializer_list<std::string_view> columns);

}  // namespace tovik::marketing::tables
