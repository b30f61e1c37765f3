#pragma once
// A request to publish an approved draft through a connected social account at a set
// time, naming the exact approved versions to deliver.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "records/marketing/handoff_records.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `schedule_marketing_publication`.
struct ScheduleMarketingPublicationInput {
    std::optional<DeliveryVersions> versions;
    std::string draft_id;
    std::string connection_id;
    int64_t scheduled_for = 0;  // milliseconds since the Unix epoch
};

const RecordSpec& record_spec(std::type_identity<ScheduleMarketingPublicationInput>);

}  // namespace tovik::records
