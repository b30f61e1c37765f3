#pragma once
// A creator's release submission: preparing the exact request the creator reviews,
// sending it once per request key (recorded before it is sent, its receipt compared with
// it before it is saved), and asking the service what became of a recorded request.

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "marketplace/hosted/marketplace_client.h"
#include "records/marketplace/marketplace_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::creator {

// The PreparedSubmission {account, comparison, contentDigest, input, localReview,
// policyDigest, previousRequest, replacesDigest, request, requestKey, reviewDigest}.
// Writes nothing. Blocks.
Result<nlohmann::json> marketplace_prepare_submission(store::Database& connection, hosted::MarketplaceClient& client,
                                                      records::SubmissionInput input);

// {requestKey, release}: prepares again, refuses a review other than `reviewed_digest`,
// records the request (or the revision the preparation found) in one immediate
// transaction, then sends it outside any transaction unless a receipt is saved already.
// Blocks.
// Tests only: runs `hook` in every submit after its preparation and before the
// transaction that records it, the window in which another connection may change the
// saved submission; an empty function removes it. Nothing in the program calls this.
void run_before_recording_submissions_for_tests(std::function<void()> hook);

Result<nlohmann::json> marketplace_submit_release(store::Database& connection, hosted::MarketplaceClient& client,
                                                  records::SubmissionInput input, const std::string& reviewed_digest,
                                                  bool rights_confirmed);

// The service's status object ("completed" saves its receipt; "unknown"), or the local
// {state "superseded", input, latest} when the target listing moved on. Blocks.
Result<nlohmann::json> marketplace_check_submission(store::Database& connection, hosted::MarketplaceClient& client,
                                                    const std::string& request_key);

}  // namespace tovik::marketplace::creator
