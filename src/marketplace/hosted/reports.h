#pragma once
// Reports of releases to the marketplace's moderators: what the user reviewed is what is
// sent, the message is saved under its request key before it is sent, and the request key
// is the idempotency key, so a retry after a lost answer is answered once.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "marketplace/hosted/api_operations.h"
#include "marketplace/hosted/marketplace_client.h"
#include "records/marketplace/marketplace_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

// A saved report: its message and, once the service answered, its receipt.
struct SavedReportRequest {
    std::string request_key;
    nlohmann::json input;
    nlohmann::json response;  // null until the receipt is saved
    int64_t created_at = 0;
};

// The input with `reason` trimmed, or the sentence of its first broken rule.
Result<records::ReportInput> check_report_input(records::ReportInput input);

// SHA-256 of "report:" + connection id + ":" + account id + ":" + request id.
std::string report_request_key(const SignedInAccount& account, const records::ReportInput& input);

Result<std::optional<SavedReportRequest>> load_report_request(store::Database& connection,
                                                              const std::string& request_key);

// Blocking; pool threads. Each answers the JSON the command answers, or a sentence.
Result<nlohmann::json> marketplace_report_context(MarketplaceClient& client, const std::string& account_id,
                                                  const std::string& release_id);
Result<nlohmann::json> marketplace_prepare_report(store::Database& connection, MarketplaceClient& client,
                                                  const records::ReportInput& input);
Result<nlohmann::json> marketplace_send_report(store::Database& connection, MarketplaceClient& client,
                                               const records::ReportInput& input, const std::string& reviewed_digest,
                                               bool confirmed);
Result<nlohmann::json> marketplace_check_report(store::Database& connection, MarketplaceClient& client,
                                                const std::string& request_key);

}  // namespace tovik::marketplace::hosted
