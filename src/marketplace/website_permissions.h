#pragma once
// The websites an installed signed task may browse beyond its release's own: what the
// user sees before a review, the review itself with the digest that ties it to the saved
// workflow, and saving the approved review as a new immutable receipt that becomes the
// task's current one. Every operation runs on the caller's thread and connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/marketplace_request_inputs.h"
#include "records/marketplace/release_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// The answer of `inspect_task_website_permissions`: for a task that is not a signed
// installation `applicable` is false with a `message`; otherwise `planVersionId`,
// `packageVersion`, `originalOrigins`, `additionalOrigins` (of the current review, even a
// stale one), `suggestedOrigins`, `state` ("original", "reviewed" or "stale") and
// `activeRuns` (the count of unfinished runs). Reads only. Fails with "Task not found",
// the installation's refusal, or the store's text.
Result<nlohmann::json> inspect_task_website_permissions(store::Database& connection, std::string_view task_id,
                                                        const records::TrustConfiguration& trust);

// The answer of `preview_task_website_permissions`: `taskId`, `reviewDigest`,
// `planVersionId`, `additionalOrigins` (sorted, unique), `effectiveOrigins`, `steps` (the
// saved actions, one task step each, for the action review) and `issues` (the readiness
// issues that remain). Each origin must be an exact public http(s) origin. Reads only.
Result<nlohmann::json> preview_task_website_permissions(store::Database& connection, std::string_view task_id,
                                                        const std::vector<std::string>& additional_origins,
                                                        const records::TrustConfiguration& trust);

// Stores the confirmed review as a new `marketplace_website_reviews` row and makes it the
// task's current review, in one immediate transaction, when the review digest computed
// again inside it equals `expectedReviewDigest`. Answers `taskId`, `reviewDigest` and
// `receiptId` (the review's id). Requires: no transaction open on `connection`.
Result<nlohmann::json> approve_task_website_permissions(store::Database& connection,
                                                        const records::ApprovalInput& input,
                                                        const records::TrustConfiguration& trust, int64_t now_ms);

}  // namespace tovik::marketplace
