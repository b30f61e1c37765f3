#pragma once
// Preparing application attempts: each ready queued job of a run, with its reviewed
// résumé (and cover letter), gets an attempt that freezes the candidate's approved facts
// and the job board's connector, and the run's batch is brought up to date.

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// Prepares an attempt for every "resume_ready" item of the worker's run (only the one of
// `result_id` when given) whose résumé, and cover letter if it has one, belong to the
// item's worker, saved result and the bound profile and are "ready" or "approved". For the
// whole run, an item without a cover letter waits while the run's cover-letter step is
// running or completed. Each created attempt moves its item to "application_ready"; the
// run's batch is ensured afterwards. Answers how many attempts were created.
// Fails with "Add your private candidate information before preparing applications",
// "Add your confirmed full name and email before Tovik prepares application forms" (only
// the missing types named) or the store's text. Writes on the caller's connection without
// undoing anything on failure: Requires: the caller holds an immediate transaction.
Result<int64_t> create_job_application_attempt(store::Database& connection, std::string_view worker_id,
                                               std::string_view run_id, std::string_view submission_policy,
                                               std::optional<std::string_view> result_id);

// The attempts of a whole run (no result filter) on a connection of its own, in one
// immediate transaction, so that a refusal or a failed commit leaves no attempt and no
// queue change behind. Answers the count, or the store's or the preparation's text
// unchanged. Any thread; a competing writer makes it wait up to the store's busy timeout.
Result<int64_t> create_job_application_attempt_tx(std::string_view worker_id, std::string_view run_id,
                                                  std::string_view submission_policy);

}  // namespace tovik::jobs
