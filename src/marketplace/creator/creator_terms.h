#pragma once
// What every creator operation leans on: the creator terms as the service publishes them,
// verified; the check that the signed-in account is the one the page works for; and
// saving the public creator name with the acceptance of the terms as two idempotent writes.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "marketplace/hosted/api_operations.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::creator {

// The marketplace policy document, whole, when its `creatorPolicy` is 1 to 200,000 bytes
// ("The creator terms could not be read."), its `creatorPolicyDigest` is that text's
// lower-case SHA-256 and its `commerce` is "free_releases_only" ("The marketplace
// returned unsupported creator terms."). Blocks.
Result<nlohmann::json> fetch_creator_policy(hosted::MarketplaceClient& client);

// The signed-in session when its account is `expected_account_id`; else "Your marketplace
// account changed. Review this submission again.". Blocks.
Result<hosted::SignedInAccount> require_marketplace_account(hosted::MarketplaceClient& client,
                                                           const std::string& expected_account_id);

// Sets the public creator name and accepts the terms of `policy_digest` under keys drawn
// from every input ("profile-" and "policy-" + the setup digest), so a repeat of the same
// form is recognised by the service; answers a fresh creator workspace. Writes nothing
// locally. Blocks.
Result<nlohmann::json> marketplace_save_creator_setup(store::Database& connection, hosted::MarketplaceClient& client,
                                                      const std::string& account_id, const std::string& display_name,
                                                      const std::string& policy_digest, bool accept_terms,
                                                      const std::string& request_id);

// The setup digest of one save: the SHA-256 of the canonical JSON object {account,
// connection, name, policy, request}.
Result<std::string> creator_setup_digest(const std::string& account_id, const std::string& connection_id,
                                         const std::string& name, const std::string& policy_digest,
                                         const std::string& request_id);

// {account, policy, releaseCursor, releases, requestCursor, requests}: the signed-in
// account (`policyAccepted` true only for the current terms), the verified terms, the
// first page of the creator's releases and of the saved submissions. Blocks.
Result<nlohmann::json> marketplace_creator_workspace(store::Database& connection, hosted::MarketplaceClient& client);

}  // namespace tovik::marketplace::creator
