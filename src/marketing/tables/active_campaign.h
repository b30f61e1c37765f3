#pragma once
// The campaign that a worker's marketing work belongs to when nothing names another.

#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing::tables {

// The id of the worker's oldest campaign with status "active"; when it has none, inserts
// "Ongoing campaign" (active, new id "marketing-campaign_...") and answers its id. Fails
// with the store's text, for example when a paused campaign already holds that name.
// Runs in the caller's transaction, if any.
Result<std::string> ensure_active_marketing_campaign(store::Database& connection, std::string_view worker_id);

}  // namespace tovik::marketing::tables
