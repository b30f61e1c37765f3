#pragma once
// What a moderator sees of one release or report before deciding: the item as the service
// holds it, a release's exact package checked against its recorded digests and against
// this build's own package validation, whether this moderator may act on it, and the
// review digest that every decision quotes. A review writes nothing.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "marketplace/hosted/api_operations.h"
#include "records/marketplace/portable_task.h"
#include "records/marketplace/release_records.h"
#include "support/result.h"

namespace tovik::marketplace::moderation {

// The signed-in session when its account is a moderator ("This account does not have
// moderator access.") and, with `expected_account_id`, that account ("Your account
// changed. Open this review again."). The session's sentences pass on. Blocks.
Result<hosted::SignedInAccount> require_moderator_account(hosted::MarketplaceClient& client,
                                                          const std::optional<std::string>& expected_account_id);

// {account, item, kind, reviewDigest} of the release or report `target_id`. Blocks.
Result<nlohmann::json> marketplace_moderation_review(hosted::MarketplaceClient& client, const std::string& account_id,
                                                     const std::string& kind, const std::string& target_id);

// The action review of a single-task release whose package this build accepted.
nlohmann::json build_action_review(const nlohmann::json& item, const records::PortableMarketplaceTask& package);

// The action review of a pack release, {packMembers, digest}: the pack document read back
// (members as the pack inspection shows them, each with the permissions it needs as
// `scope`), every member accepted by `check_portable_task`, and `declared` equal to the
// union of the members' own scopes. Fails with "The pack file is unreadable." (a member
// refused included) or "The pack permissions differ from its included tasks.". Pure.
Result<nlohmann::json> review_pack_release(std::string_view pack_json, const records::ReleaseScope& declared);

}  // namespace tovik::marketplace::moderation
