#pragma once
// The user's review of a marketing draft or artifact: approving the exact version shown
// (only when it was prepared validly and its text is grounded in the worker's confirmed
// facts and approved sources), setting it aside for changes, dismissing or restoring a
// draft; then the workflow execution that produced the version moves on.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::marketing {

// Answers the workspace of the item's worker, or the refusal ("Restore this draft before
// approving it", ...). The approval is applied under the write lock only while the reviewed
// version is still current; the other actions are single statements.
Result<nlohmann::json> set_marketing_review_state(std::string_view entity_type, std::string_view id,
                                                  std::string_view action);

// Moves the execution, stage step runs and occurrence behind the item's current version
// for the action, then refreshes that run's status. Nothing to do without such a version.
Result<> apply_review_to_marketing_execution(store::Database& connection, std::string_view entity_type,
                                             std::string_view id, std::string_view action);

}  // namespace tovik::marketing
