#pragma once
// The user's choices for a marketing campaign (how it handles written copy, visuals and the
// call to action, and its name), and the one approved image or video pinned to each of its
// occurrences.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::records {
struct SetCampaignOccurrenceCreativeInput;
}

namespace tovik::marketing {

struct CampaignPolicyChoice {
    std::string campaign_id;
    std::string copy_mode;
    std::string visual_mode;
    std::optional<std::string> visual_instructions;
    bool allow_on_image_text = false;
    std::optional<std::string> campaign_name;
    std::optional<std::string> cta_mode;
    std::optional<std::string> cta_text;
};

// Called with the campaign's worker once its changed policies are written, on the save's
// connection outside any transaction. The campaign programs that mirror marketing campaigns
// come after this area, so the application installs their mirror here once at start-up,
// before any command runs; until then a save is refused before it writes anything. A
// failure of the call is the save's failure (the policies stay written, and saving them
// again mirrors them again).
using CampaignPoliciesSaved = std::function<Result<>(store::Database& connection, std::string_view worker_id)>;
void install_campaign_policies_saved(CampaignPoliciesSaved hook);
// The call in force; empty until installed. Any thread.
CampaignPoliciesSaved installed_campaign_policies_saved();

// Checks every choice before writing; the call-to-action mode and text change together
// and only when a mode is given. Answers the workspace of the campaign's worker.
Result<nlohmann::json> save_marketing_campaign_policies(const CampaignPolicyChoice& choice);

// Replaces the occurrence's creative of the media type with the approved, current version
// of `artifact_id`, or only removes it when no artifact is given. Answers the workspace.
Result<nlohmann::json> set_campaign_occurrence_creative(const records::SetCampaignOccurrenceCreativeInput& input);

}  // namespace tovik::marketing
