#pragma once
// The deterministic check every AI skill answer passes before it is used: the output
// schema, the cited sources of grounded answers, and the fixed rules of the message
// composer, the missing-information detector and the three marketing skills (whose copy
// goes through the grounding check of facts/). Pure, any thread; never fails (every
// problem is an issue).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_foundation_registry.h"
#include "records/ai/ai_skill_request.h"
#include "records/ai/ai_skill_result.h"

namespace tovik::ai::skills {

// The claim checks of the grounding area, which lies above this one and hands them in.
// It may be empty: its checks are then not run.
struct GroundingChecks {
    // Appends the problems of a seller message draft (lengths, sources, unsupplied claims).
    std::function<void(const nlohmann::json& answer, const std::vector<records::AiContextItem>& context,
                       std::vector<records::AiValidationIssue>& issues)>
        message_draft;
};

// The fact id of a fact, answer or requirement object: the first present of factId,
// fact_id and id, counted only when it is a text.
std::optional<std::string> object_fact_id(const nlohmann::json& value);

records::AiValidationResult validate_skill_output(const records::AiSkillDefinition& skill, const nlohmann::json& answer,
                                                  const std::vector<records::AiContextItem>& context,
                                                  bool human_review_required, const GroundingChecks& checks = {});

}  // namespace tovik::ai::skills
