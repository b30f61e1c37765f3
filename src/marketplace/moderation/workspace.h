#pragma once
// The one read that opens a moderator's side of the marketplace.

#include <nlohmann/json_fwd.hpp>

#include "marketplace/hosted/marketplace_client.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::moderation {

// {account, queue, queueCursor, reports, reportCursor, requests, requestCursor}: the
// releases awaiting moderation, the reports, and the first page of saved decisions.
// Writes nothing. Blocks.
Result<nlohmann::json> marketplace_moderation_workspace(store::Database& connection,
                                                        hosted::MarketplaceClient& client);

}  // namespace tovik::marketplace::moderation
