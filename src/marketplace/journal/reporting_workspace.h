#pragma once
// The one read that opens a user's reports: the first page of their reports at the
// service and the first page of the saved report requests on this device.

#include <nlohmann/json_fwd.hpp>

#include "marketplace/hosted/marketplace_client.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::journal {

// {account, items, nextCursor, requests, requestCursor}; the session's sentences pass on,
// and a page that cannot be read answers "Your report history could not be read.".
// Writes nothing. Blocks.
Result<nlohmann::json> marketplace_reporting_workspace(store::Database& connection, hosted::MarketplaceClient& client);

}  // namespace tovik::marketplace::journal
