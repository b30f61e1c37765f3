#pragma once
// The hosted marketplace's HTTP API as the commands use it. Each operation checks its
// identifiers before anything is sent, builds its path from a fixed template, and sends
// through the request path (with the account the calling page was built for) or, for
// public reads, straight through the transport without a session. Values come back as the
// service wrote them; failures are the request path's or the transport's sentences.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "marketplace/hosted/marketplace_client.h"
#include "records/marketplace/marketplace_records.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

// The signed-in account with the identity of the connection it belongs to.
struct SignedInAccount {
    std::string connection_id;
    records::Account account;
};

// `connectionId`, `accountId`, `displayName`, `policyAccepted`, `policyDigest`,
// `sandboxSellerConfigured` (only when known) and `moderator`.
nlohmann::json write_signed_in_account_json(const SignedInAccount& signed_in);

// 64 lower-case hexadecimal digits.
bool is_request_key(std::string_view text);
// 1 to 512 ASCII letters, digits, "-" or "_".
bool is_page_cursor(std::string_view text);

// Refreshes the account and answers it; the state's message, or "Sign in to the
// marketplace to continue.", when there is no current account.
Result<SignedInAccount> signed_in_session(MarketplaceClient& client);

// Public reads, without a session.
Result<nlohmann::json> public_read(MarketplaceClient& client, const std::string& path);
Result<nlohmann::json> policy(MarketplaceClient& client);

// Signed-in reads and writes for `account_id`.
Result<nlohmann::json> my_releases(MarketplaceClient& client, const std::string& account_id);
Result<nlohmann::json> listing(MarketplaceClient& client, const std::string& account_id,
                               const std::string& package_id);
Result<nlohmann::json> update_me(MarketplaceClient& client, const std::string& account_id,
                                 const std::string& display_name, const std::string& key);
Result<nlohmann::json> accept_creator_policy(MarketplaceClient& client, const std::string& account_id,
                                             const std::string& policy_digest, const std::string& key);
Result<nlohmann::json> submissions(MarketplaceClient& client, const std::string& account_id,
                                   const nlohmann::json& body, const std::string& key);
Result<nlohmann::json> request_status(MarketplaceClient& client, const std::string& account_id,
                                      const std::string& request_key);

// Reporter operations.
Result<nlohmann::json> report_context(MarketplaceClient& client, const std::string& account_id,
                                      const std::string& release_id);
Result<nlohmann::json> report_request(MarketplaceClient& client, const std::string& account_id,
                                      const std::string& release_id, const nlohmann::json& body,
                                      const std::string& request_key);

// Moderator operations. `kind` is "report" or "release", compared exactly.
Result<nlohmann::json> moderation_queue(MarketplaceClient& client, const std::string& account_id);
Result<nlohmann::json> moderation_reports(MarketplaceClient& client, const std::string& account_id);
Result<nlohmann::json> review_release(MarketplaceClient& client, const std::string& account_id,
                                      const std::string& kind, const std::string& target_id);
Result<nlohmann::json> moderate_release(MarketplaceClient& client, const std::string& account_id,
                                        const std::string& kind, const std::string& target_id,
                                        const nlohmann::json& body, const std::string& request_key);

// One page of an account's own lists, or a moderator's lists; `kind` as the history
// pages name them ("my_purchases", "my_reports", "moderation_reports", ...).
Result<nlohmann::json> history_page(MarketplaceClient& client, const std::string& account_id,
                                    const std::string& kind, const std::optional<std::string>& cursor);

// One page of the public catalog: `offset` up to 10,000, a query of up to 120 UTF-16
// units (trimmed before it is sent), and an optional cursor.
Result<nlohmann::json> hosted_catalog(MarketplaceClient& client, uint32_t offset, const std::string& query,
                                      const std::optional<std::string>& cursor);

}  // namespace tovik::marketplace::hosted
