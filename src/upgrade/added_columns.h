#pragma once
// The columns that the upgrade list adds to tables after their first creation, and the
// schema batches rewritten to create a missing table with those columns at once.
//
// ALTER TABLE ... ADD COLUMN makes SQLite parse the whole schema again, and a new file
// takes every one of the list's additions: most of the time a new store took went there.
// A table that a batch creates is therefore created with the columns the list would add
// to it later, in the list's order, so each addition finds its column and does nothing.
// A table that already exists keeps its text ("IF NOT EXISTS") and gets its columns from
// the additions as before; both ways end with the same columns.

#include <span>
#include <string>
#include <string_view>

#include "store/sqlite/schema_steps.h"

namespace tovik::upgrade {

using ColumnAddition = store::ColumnAddition;

// `batch` with each "CREATE TABLE IF NOT EXISTS <table> (...)" statement of a table named
// in `additions` holding those columns, in their order, after its own column definitions
// and before its table constraints. A statement that does not read as expected is left as
// it stands, and the additions then add its columns.
std::string with_added_columns(std::string_view batch, std::span<const ColumnAddition> additions);

}  // namespace tovik::upgrade
