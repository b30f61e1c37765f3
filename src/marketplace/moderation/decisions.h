#pragma once
// Deciding on a release or a report as one idempotent request: checked against a fresh
// review, saved under its slot key before it is sent, sent with that key as the
// Idempotency-Key, and answered by a receipt saved as soon as it arrives; and asking the
// service what became of a saved decision whose answer never arrived.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "marketplace/hosted/marketplace_client.h"
#include "records/marketplace/marketplace_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::moderation {

// The receipt {digest, id, status} of the decision, sent at most once per slot unless the
// saved request is still unanswered. Blocks; the store's write lock is never held across
// the network call.
Result<nlohmann::json> marketplace_moderation_decide(store::Database& connection, hosted::MarketplaceClient& client,
                                                     records::Decision input, bool confirmed);

// {state}: "completed" (the receipt is saved), "superseded" (another decision changed the
// item; the marker is saved) or "unknown". Blocks.
Result<nlohmann::json> marketplace_moderation_check(store::Database& connection, hosted::MarketplaceClient& client,
                                                    const std::string& request_key);

}  // namespace tovik::marketplace::moderation
