#pragma once
// Publication jobs after scheduling: the scheduler's publication pass, the check that a
// stored authorization still matches what is approved, cancelling a job, and a draft's
// own delivery plan. This build carries no publisher, so the pass never publishes: every
// due job ends in 'needs_attention' with a sentence that tells the user what to do.

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::records {
struct MarketingDraftDeliveryInput;
}  // namespace tovik::records

namespace tovik::store {
class Database;
}

namespace tovik::marketing {

// At most this many due jobs are settled per pass, earliest first.
inline constexpr std::int64_t k_publication_jobs_per_pass = 50;

// Moves due handoffs on, then settles the due jobs (status 'scheduled', time reached) one
// statement each after checking their stored authorization against what is approved now, guarded on the job still being 'scheduled' so a cancel in between stands.
// Answers the number of due jobs read. Scheduler thread (or `run_scheduler_tick`).
Result<std::int64_t> run_publication_tick();

// Cancels a job in 'scheduled' or 'needs_attention'; answers the workspace of its worker.
Result<nlohmann::json> cancel_marketing_publication(std::string_view id);

// Records where (trimmed, at most 200 characters, empty as none) and when the user means
// to publish a draft, without scheduling anything; answers the workspace.
Result<nlohmann::json> update_marketing_draft_delivery(const records::MarketingDraftDeliveryInput& input);

}  // namespace tovik::marketing
