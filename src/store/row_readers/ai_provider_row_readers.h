#pragma once
// The set of AI providers that are ready to take calls: its query, and its reading of one
// provider id per row (column 0, text).

#include <set>
#include <string>

#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

// Steps `statement` (parameters bound) and collects every row's provider id into a set:
// a provider named by several rows is there once. The first bad row fails the whole
// listing and nothing collected is returned.
Result<std::set<std::string>> list_ready_provider_id_set(Statement& statement);

// The providers of every enabled configuration whose status is "ready", read on the
// caller's `connection`; fails with the store's text.
Result<std::set<std::string>> select_ready_provider_ids(Database& connection);

}  // namespace tovik::store
