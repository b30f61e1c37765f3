#pragma once
// Image and video artifacts awaiting or past review, as the Updates feed lists them.

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// Every image and video artifact that has a current version, except the sources a step
// keeps for itself (a plan step id ending in "-source", ignoring ASCII case), newest
// update first, each as a JSON object (`id`, `workerId`, `workerName` ("Tovik" without a
// task), `planStepId`, `mediaType`, `status`, `title`, `provenanceType`, `updatedAt`,
// `version`, `providerId`, `modelId`, `dimensions` (null when unreadable), `durationMs`,
// `usage` ({} when unreadable)). Fails with the store's text.
Result<nlohmann::json> list_creative_updates(store::Database& connection);

}  // namespace tovik::items
