#pragma once
// A request to run one built-in AI skill, with the context items it may draw on.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/ai/ai_context_provenance.h"
#include "records/ai/ai_policy_records.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

// One context value a call may draw on, with where it came from.
struct AiContextItem {
    std::string id;
    std::string category;
    nlohmann::json value;  // null is a value
    AiContextProvenance provenance;
};

struct AiSkillRequest {
    std::string skill_id;
    nlohmann::json input;  // the skill's input document; null is a value
    std::vector<AiContextItem> context;
    AiModelSelection model_selection;  // absent: no choice set
    AiPolicy policy;                   // absent: no limit
    std::optional<std::string> provider_kind;
    std::optional<std::string> fixture_id;
    std::optional<std::string> responsibility_id;
    std::optional<std::string> recipe_id;
    std::optional<uint32_t> recipe_version;
    std::optional<std::string> task_id;
    std::optional<std::string> run_id;
    std::optional<std::string> stage_id;
    std::optional<std::string> operation_id;
    std::optional<std::string> acceptance_session_id;
};

const RecordSpec& record_spec(std::type_identity<AiContextItem>);
const RecordSpec& record_spec(std::type_identity<AiSkillRequest>);

}  // namespace tovik::records
