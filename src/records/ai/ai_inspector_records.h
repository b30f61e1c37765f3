#pragma once
// A page of the AI request log that the inspector lists: one line per recorded request
// and the offset of the next page. Written only.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Costs are US dollars; a non-finite cost is written as null.
struct AiRequestLogEntry {
    std::string id;
    int64_t timestamp = 0;  // ms since the epoch
    std::string skill_id;
    int64_t skill_version = 0;
    std::string prompt_id;
    int64_t prompt_version = 0;
    std::string provider_id;
    std::string model_id;
    std::string routing_reason;
    std::string status;
    std::optional<std::string> validation_outcome;
    int64_t retry_count = 0;
    std::optional<int64_t> duration_ms;
    std::optional<double> estimated_cost_usd;
    std::optional<double> actual_cost_usd;
    bool cost_unknown = false;
    nlohmann::json cost_receipt;  // held as stored; null is a value
    int64_t provider_attempt_count = 0;
    std::optional<std::string> blocked_policy_layer;
    std::optional<std::string> error_category;
    bool has_replay = false;
    std::string request_mode;
};

struct AiInspectorRequestPage {
    std::vector<AiRequestLogEntry> items;  // in the order of the page
    std::optional<uint64_t> next_offset;   // absent on the last page
};

const RecordSpec& record_spec(std::type_identity<AiRequestLogEntry>);
const RecordSpec& record_spec(std::type_identity<AiInspectorRequestPage>);

}  // namespace tovik::records
