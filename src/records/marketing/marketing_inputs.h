#pragma once
// The inputs of the marketing assistant's commands that schedule a handoff, record a
// draft's intended delivery, confirm a business fact and save a marketing profile. They
// skip keys they do not declare.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/marketing/handoff_records.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

struct ScheduleMarketingHandoffInput {
    std::string draft_id;
    int64_t scheduled_for = 0;  // ms since the epoch
    std::optional<DeliveryVersions> versions;
    std::optional<std::string> request_id;  // the same while the user retries one time
};

struct MarketingDraftDeliveryInput {
    std::string id;
    std::optional<std::string> intended_destination;  // a label shown to the user
    std::optional<int64_t> intended_time;             // ms since the epoch
};

struct ConfirmFactInput {
    std::string worker_id;
    std::string statement;
};

struct MarketingProfileInput {
    std::string worker_id;
    std::string goal;
    std::string audience;
    std::vector<std::string> formats;
    nlohmann::json cadence;  // held unread; null is a value
    std::optional<std::string> approval_policy;
    std::optional<nlohmann::json> brand_context;  // held unread; null gives none
};

const RecordSpec& record_spec(std::type_identity<ScheduleMarketingHandoffInput>);
const RecordSpec& record_spec(std::type_identity<MarketingDraftDeliveryInput>);
const RecordSpec& record_spec(std::type_identity<ConfirmFactInput>);
const RecordSpec& record_spec(std::type_identity<MarketingProfileInput>);

}  // namespace tovik::records
