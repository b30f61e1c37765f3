#pragma once
// A change of a campaign program's status, and the state of a campaign that an edit
// started from (which a save compares with the stored campaign).

#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `set_campaign_status`.
struct SetCampaignStatusInput {
    std::string id;
    std::string status;
};

// The campaign as the editor loaded it: the `base` of a blueprint save.
struct CampaignEditBase {
    std::string version_id;  // the active version when the edit began
    std::string status;
    std::string name;
};

const RecordSpec& record_spec(std::type_identity<SetCampaignStatusInput>);
const RecordSpec& record_spec(std::type_identity<CampaignEditBase>);

}  // namespace tovik::records
