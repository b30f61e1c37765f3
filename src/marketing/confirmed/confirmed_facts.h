#pragma once
// Facts the user confirmed, one short statement at a time, and their withdrawal, which
// also withdraws every approval of a draft or artifact that cited the fact.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/marketing/marketing_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing::confirmed {

// Stores the statement as the worker's next fact version when it is exactly one usable
// candidate; answers the worker's marketing workspace. Refusals name what to rewrite.
Result<nlohmann::json> confirm_marketing_fact(const records::ConfirmFactInput& input);

// Withdraws the fact and, in the same transaction, every approval citing it; answers
// {workspace, statement, affectedApprovals}.
Result<nlohmann::json> revoke_marketing_fact(std::string_view id);

// Every draft, then artifact, of the worker whose approval record lists the fact (its id,
// or its id and "@...") under supportingFactIds loses its approval. Answers one
// {entityType, id, title} per withdrawn approval. Runs in the caller's transaction.
Result<std::vector<nlohmann::json>> invalidate_approvals_citing_fact(store::Database& connection,
                                                                     std::string_view worker_id,
                                                                     std::string_view fact_id);

}  // namespace tovik::marketing::confirmed
