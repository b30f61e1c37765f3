#pragma once
// The review decisions written onto step runs: a campaign creative approved or sent back
// for changes marks every step run of the run that shows that artifact version and waits for
// a decision or holds an earlier one (approval_required, completed, failed); a step run that
// a stop skipped or that is still at work keeps its status. Each function runs one statement
// on the caller's connection and answers the rows it changed; a failure is the store's text.

#include <cstdint>
#include <string_view>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

Result<std::int64_t> approve_creative_on_step_runs(store::Database& connection, std::string_view run_id,
                                                   std::string_view artifact_id, std::string_view version_id,
                                                   std::int64_t decided_at);
Result<std::int64_t> request_creative_changes_on_step_runs(store::Database& connection, std::string_view run_id,
                                                           std::string_view artifact_id, std::string_view version_id,
                                                           std::int64_t decided_at);

}  // namespace tovik::run_records
