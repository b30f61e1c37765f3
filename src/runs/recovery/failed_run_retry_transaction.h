#pragma once
// The transaction around the retry of a failed run, for the run-control command of the
// controlled browser.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Retries the failed run `run_id` shown in `browser_profile_id` in one immediate
// transaction: committed when the retry succeeds, rolled back otherwise, so a refusal leaves
// every row as it was. Answers the retry's sentence, or the store's text when the
// transaction cannot begin or commit. Requires: no transaction open on `connection`.
Result<> retry_failed_run_in_transaction(store::Database& connection, std::string_view browser_profile_id,
                                         std::string_view run_id);

}  // namespace tovik::runs
