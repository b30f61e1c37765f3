#pragma once
// The tables and indexes of the workspace records, kept in tovik.sqlite beside the rest of
// the store but created by the workspace opener on first use rather than by the upgrade list.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workspace {

// Creates every missing workspace table and index (26 tables, 40 indexes), adds the columns
// that older `threads` and `turns` tables lack, then the three indexes that the opener's
// stale-work updates and the reminder list need. Each statement commits by itself; the
// first failure stops the run with the store's text, keeping what ran before it. Changes
// nothing on a store that has it all.
Result<> create_workspace_schema(store::Database& connection);

// Adds `column` with `definition` to `table` unless a column of exactly that name (case
// counts) is there already. The names are put into the statement unquoted, so they must
// come from the opener's fixed list, never from a caller. Fails with the store's text.
Result<> add_workspace_column(store::Database& connection, std::string_view table, std::string_view column,
                              std::string_view definition);

}  // namespace tovik::workspace
