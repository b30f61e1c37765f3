#pragma once
// Two lookups of worker steps by id on the caller's connection, one query per id, for
// the schema upgrade.

#include <optional>
#include <span>
#include <string>

#include "store/sqlite/database.h"

namespace tovik::steps {

// True at the first id whose worker step is enabled; an id without a row, or whose lookup
// fails, counts as not enabled.
bool migration_step_is_enabled(store::Database& connection, std::span<const std::string> worker_step_ids);

// The step type of the first id that has a row; ids without a row, or whose lookup
// fails, are passed over.
std::optional<std::string> scan_step_types_by_id(store::Database& connection,
                                                 std::span<const std::string> worker_step_ids);

}  // namespace tovik::steps
