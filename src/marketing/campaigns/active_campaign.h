#pragma once
// The worker's active marketing campaign, made as "Ongoing campaign" on first use, so that
// every piece of marketing work has a campaign to belong to.

#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::marketing {

// The id of the worker's oldest campaign in status 'active', inserting one when there is
// none. Runs on the caller's connection (inside its transaction, if any) and opens none.
// A worker that does not exist fails with the store's foreign-key text; a worker whose
// "Ongoing campaign" is paused fails with the store's uniqueness text.
Result<std::string> ensure_active_marketing_campaign(store::Database& connection, std::string_view worker_id);

}  // namespace tovik::marketing
