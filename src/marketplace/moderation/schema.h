#pragma once
// The table of a moderator's saved decisions: one immutable request per decision slot,
// whose receipt is the only thing that changes once the service answers.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::moderation {

// task_marketplace_review_requests with the trigger marketplace_review_request_immutable
// and the journal's index task_marketplace_review_requests_history.
Result<> ensure_marketplace_review_requests_table(store::Database& connection);

}  // namespace tovik::marketplace::moderation
