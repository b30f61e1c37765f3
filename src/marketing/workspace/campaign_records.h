#pragma once
// A worker's marketing campaigns with their numbered occurrences as the pages see them
// (`MarketingCampaign`, `MarketingCampaignOccurrence`), and the policies a campaign falls
// back to when its stored policy text is unreadable.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::marketing {

// {"mode":"prepare"}
const nlohmann::json& default_copy_policy();
// {"allowOnImageText":false,"mode":"reference_preferred"}
const nlohmann::json& default_visual_policy();

// The worker's campaigns, oldest first (ties by id, so one campaign's rows stay together),
// each with its `occurrences`, highest sequence number first. The run number of an
// occurrence comes from the program occurrence of its latest program-started run when the
// campaign programs' table exists.
Result<std::vector<nlohmann::json>> read_marketing_campaigns(store::Database& connection, std::string_view worker_id);

}  // namespace tovik::marketing
