#pragma once
// A plain-language request for a campaign proposal: the initiative in the user's words
// and the tasks the planner may assign.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `propose_campaign_from_description`.
struct CampaignBuilderAiInput {
    std::string description;
    std::optional<std::string> worker_id;
    // Each task described by a JSON value; elements that offer no task stay in the list.
    std::vector<nlohmann::json> available_tasks;
};

const RecordSpec& record_spec(std::type_identity<CampaignBuilderAiInput>);

}  // namespace tovik::records
