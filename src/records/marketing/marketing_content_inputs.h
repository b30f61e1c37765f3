#pragma once
// What a marketing task saves and starts: a source of facts, a draft of copy, an
// artifact, and the request to run one marketing action. Texts are taken unchanged;
// the commands check formats, types and emptiness.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `add_marketing_source`.
struct MarketingSourceInput {
    std::string worker_id;
    std::string source_type;
    std::string label;
    std::optional<std::string> url;
    std::optional<std::string> content;
};

// Input of `save_marketing_draft`: a new draft, or a new version of `draft_id`.
struct MarketingDraftInput {
    std::string worker_id;
    std::string format;
    std::string title;
    std::string content;
    std::optional<std::string> call_to_action;
    std::vector<std::string> source_refs;
    std::vector<nlohmann::json> claim_annotations;
    std::optional<nlohmann::json> validation;
    std::optional<std::string> intended_destination;
    std::optional<int64_t> intended_time;
    std::optional<std::string> draft_id;
    std::optional<std::string> origin;
    std::optional<std::string> origin_request_id;
};

// Input of `save_marketing_artifact`: a new artifact, or a new version of `artifact_id`.
struct MarketingArtifactInput {
    std::string worker_id;
    std::string artifact_type;
    nlohmann::json content;
    std::vector<std::string> source_refs;
    std::optional<nlohmann::json> validation;
    std::optional<std::string> origin;
    std::optional<std::string> artifact_id;
    std::optional<std::string> origin_request_id;
};

// Input of `start_marketing_action`.
struct StartMarketingActionInput {
    std::string worker_id;
    std::optional<std::string> kind;
    std::optional<std::string> format;
    std::optional<std::string> draft_id;
    std::optional<std::string> revision_instruction;
};

const RecordSpec& record_spec(std::type_identity<MarketingSourceInput>);
const RecordSpec& record_spec(std::type_identity<MarketingDraftInput>);
const RecordSpec& record_spec(std::type_identity<MarketingArtifactInput>);
const RecordSpec& record_spec(std::type_identity<StartMarketingActionInput>);

}  // namespace tovik::records
