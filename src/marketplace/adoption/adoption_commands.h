#pragma once
// The commands of the library adoption dialog: the review of a version trial, the preview
// of the merged task for a set of answers, and the adoption. All synchronous.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ipc/command_table.h"
#include "marketplace/adoption/adopted_plan.h"
#include "records/marketplace/release_records.h"
#include "support/result.h"

namespace tovik::marketplace::adoption {

// The review's JSON text, read in a deferred transaction that always rolls back.
Result<std::string> review_library_adoption(std::string_view trial_worker_id,
                                            const std::optional<records::TrustConfiguration>& trust = std::nullopt);

// {"enabledActions", "steps"}: the merged task for `answers`, read like the review.
Result<nlohmann::json> preview_library_update(std::string_view trial_worker_id, std::string_view reviewed_digest,
                                              const UpdateAnswers& answers,
                                              const std::optional<records::TrustConfiguration>& trust = std::nullopt);

// Per step of the merged plan, in order: "title", "enabled" and "actions" (each listed
// action's "label" and "enabled").
nlohmann::json preview_plan_steps(const AdoptedPlan& adopted);

// Adds `review_library_adoption`, `preview_library_update` and `adopt_library_update`.
void register_adoption_commands(ipc::CommandTable& table);

}  // namespace tovik::marketplace::adoption
