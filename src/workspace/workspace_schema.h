#pragma once
// The tables and indexes of the workspace records, kept in tovik.sqlite beside the rest of
// the store but created by the workspace opener on first use rather than by the upgrade list.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workspace {

// Creates every missing workspace table and index (26 tables, 40 indexes), adds the columns
// that older `threads` and `turns` tables lack, then the three indexes that the opener's
// stale-work updates and the reminder list need. Another process may make them at the same
// moment: when anything is missing, all of it is made in one immediate transaction that
// looks at the schema again under the lock (store/sqlite/schema_steps.h), so the first
// failure leaves the store as it was, with the store's text. Changes nothing, and takes no
// write lock, on a store that has it all.
Result<> create_workspace_schema(store::Database& connection);

}  // namespace tovik::workspace
