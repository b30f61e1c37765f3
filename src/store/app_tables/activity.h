#pragma once
// The activity log: one row of activity_events per thing that happened to a worker.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::store {

// Inserts one row on the caller's connection, inside whatever transaction the caller
// has open there, so the row commits or rolls back with the change it describes. The id
// is new_id("event"); the metadata is stored as compact JSON; the time is a fresh
// now_ms(). Opens no connection and no transaction. Fails with the store's text.
Result<> record_activity(Database& connection, std::optional<std::string_view> worker_id,
                         std::optional<std::string_view> run_id, std::string_view event_type,
                         std::string_view message, const nlohmann::json& metadata);

}  // namespace tovik::store
