#pragma once
// Brings the step runs of a worker's marketing runs in line with the decisions taken on
// their drafts and creatives outside the run (approved drafts, approved or sent-back
// creatives, the decision time of an approved campaign image). Runs on the caller's
// connection; a failure is the store's text.

#include <cstdint>
#include <string_view>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

Result<> reconcile_marketing_step_runs(store::Database& connection, std::string_view worker_id, std::int64_t now);

}  // namespace tovik::run_records
