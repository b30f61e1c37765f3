#pragma once
// The combined text and media spending limits of one API account: its 24-hour, 7-day and
// 30-day ceilings (its own row, or its provider's defaults) and the check that an estimate
// fits under all three once the account's media and text spending are added.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::step_config {

// 24 hours, 7 days, 30 days, in US dollars; 0 means no limit in that window.
using AccountSpendingCeilings = std::array<double, 3>;

// The provider's default ceilings ("openai" and "anthropic" 100, 500, 1,000; "google"
// 50, 250, 500), or nothing for a provider without a media spending policy.
std::optional<AccountSpendingCeilings> default_account_spending_ceilings(std::string_view provider_id);

// The account's own ceilings from media_account_budget_policies, or nothing when it has
// no row of its own. A store failure answers its text.
Result<std::optional<AccountSpendingCeilings>> stored_account_spending_ceilings(store::Database& connection,
                                                                              std::string_view credential_reference);

// Whether `estimate` more would take the account past a limit: nothing when allowed, else
// the refusal "This API account reached its combined text and media spending limit in
// Settings. Nothing was sent to the provider.". An estimate that is not finite or is below
// zero fails with "Invalid provider cost estimate", a provider without a policy with "Tovik
// has no media spending policy for that provider", a store failure with its text. Writes
// nothing; the caller's transaction, if any, keeps the sums and the use consistent.
Result<std::optional<std::string>> check_media_spending_limits(store::Database& connection,
                                                               std::string_view provider_id,
                                                               std::string_view credential_reference,
                                                               double estimate, std::int64_t now_ms);

}  // namespace tovik::step_config
