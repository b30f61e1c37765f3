#pragma once
// Adopting a version trial into the task it was staged from: the review rebuilt under the
// write lock, the answers merged, and in one immediate transaction a new active plan
// version of the original with its actions re-ordered, switched or added, the
// installation moved to the newer release, its bundle pins saved and a receipt that makes
// a repeated request answer the same task again. The trial is never changed.

#include <optional>
#include <string>
#include <string_view>

#include "marketplace/adoption/adopted_plan.h"
#include "records/marketplace/release_records.h"
#include "records/workers/worker_detail.h"
#include "support/result.h"

namespace tovik::marketplace::adoption {

// Lowercase hex SHA-256 of the compact array [trialWorkerId, reviewedDigest, choices],
// the choices' keys in ascending order.
std::string adoption_request_digest(std::string_view trial_worker_id, std::string_view reviewed_digest,
                                    const UpdateAnswers& answers);

// The command's work on its own connection. Answers the original task's detail, also for
// a repeated request while the adopted version is still active. Fails with the review's
// and the merge's sentences, "The installed version changed. Review the update again.",
// the call configuration's refusal, or the store's text; a failure leaves nothing.
// `trust` checks hosted releases (none: the built-in keys).
Result<records::WorkerDetail> adopt_library_update(std::string_view trial_worker_id, std::string_view reviewed_digest,
                                                   const UpdateAnswers& answers,
                                                   const std::optional<records::TrustConfiguration>& trust =
                                                       std::nullopt);

}  // namespace tovik::marketplace::adoption
