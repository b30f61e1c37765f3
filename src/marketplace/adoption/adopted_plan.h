#pragma once
// The plan an original task would run after adopting its trial as the person answered the
// review's choices, with the actions it runs, and every check such a plan passes before it
// may replace the original's active plan. Writes nothing.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "marketplace/adoption/library_adoption_review.h"
#include "records/workers/plan_definition.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::adoption {

struct AdoptedPlan {
    records::ResponsibilityPlanDefinition plan;
    // In plan order, positions 0 upwards; the original's actions keep their ids, the
    // trial's carry fresh ones.
    std::vector<records::WorkerStep> steps;
};

// By choice key, "original" or "trial".
using UpdateAnswers = std::map<std::string, std::string>;

// Reads on the caller's connection inside its transaction. Fails with "The original task
// or the trial changed. Reopen the update review before applying it.", "Review the current
// update choices again.", "Choose which version to use for “<label>”.", the saved-settings
// sentence of a replaced step, the plan checks' sentences, "These selected actions need
// permissions outside the new signed release. Review the affected steps.", "Choose an
// installed Worker for “<title>” before applying this update." or the store's text.
Result<AdoptedPlan> merge_library_update(store::Database& connection, const LibraryAdoptionReview& review,
                                         std::string_view reviewed_digest, const UpdateAnswers& answers);

// The primary's included ids in its order; each included id only the secondary has is
// placed just before the next id that follows it in the secondary and is already placed,
// or last when none follows.
std::vector<std::string> merge_step_order(const std::vector<std::string>& primary,
                                          const std::vector<std::string>& secondary,
                                          const std::vector<std::string>& included);

}  // namespace tovik::marketplace::adoption
