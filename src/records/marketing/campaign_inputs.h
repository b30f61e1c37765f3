#pragma once
// The inputs of the campaign commands that save a blueprint, start an occurrence now,
// page a campaign's history and attach a creative to an occurrence. They skip keys they
// do not declare.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/marketing/campaign_status_inputs.h"
#include "records/engine/record_declaration.h"
#include "records/engine/usize.h"

namespace tovik::records {

struct SaveCampaignBlueprintInput {
    std::optional<std::string> id;              // none for a new program
    std::optional<CampaignEditBase> base;       // the program as the editor loaded it
    std::string name;
    std::string status;
    std::string creation_mode;
    nlohmann::json definition;  // held unread; null is a value
    std::optional<std::string> external_kind;
    std::optional<std::string> external_id;
};

struct RunCampaignNowInput {
    std::string id;
    std::optional<std::string> request_id;  // kept per campaign and slot until a start succeeds
    std::optional<std::string> slot_id;
};

// Which page of a campaign's occurrence history to show.
struct CampaignHistoryPage {
    std::optional<int64_t> through;  // sequence number bounding the page; none: the latest
    std::optional<Usize> size;
};

struct SetCampaignOccurrenceCreativeInput {
    std::string occurrence_id;
    std::optional<std::string> artifact_id;  // none takes the creative away
    std::string media_type;
};

const RecordSpec& record_spec(std::type_identity<SaveCampaignBlueprintInput>);
const RecordSpec& record_spec(std::type_identity<RunCampaignNowInput>);
const RecordSpec& record_spec(std::type_identity<CampaignHistoryPage>);
const RecordSpec& record_spec(std::type_identity<SetCampaignOccurrenceCreativeInput>);

}  // namespace tovik::records
