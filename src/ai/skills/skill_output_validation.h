#pragma once
// The deterministic check every AI skill answer passes before it is used: the output
// schema, the cited sources of grounded answers, and the fixed rules of the message
// composer, the missing-information detector, the classifier and the three marketing
// skills (whose copy goes through the grounding check of facts/). Pure, any thread; never
// fails (every problem is an issue).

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

// What the check is handed besides the answer and its context: the claim checks of the
// grounding area, which lies above this one, and the input of the request the answer is
// for. Each member may be empty: the checks that need it are then not run.
struct GroundingChecks {
    // Appends the problems of a seller message draft (lengths, sources, unsupplied claims).
    std::function<void(const nlohmann::json& answer, const std::vector<records::AiContextItem>& context,
                       std::vector<records::AiValidationIssue>& issues)>
        message_draft;
    // The request's input, which holds what the answer must keep to beyond its schema (a
    // classification's `allowed_labels`). Not owned: it must outlive the check.
    const nlohmann::json* request_input = nullptr;
};

// The fact id of a fact, answer or requirement object: the first present of factId,
// fact_id and id, counted only when it is a text.
std::optional<std::string> object_fact_id(const nlohmann::json& value);

records::AiValidationResult validate_skill_output(const records::AiSkillDefinition& skill, const nlohmann::json& answer,
                                                  const std::vector<records::AiContextItem>& context,
                                                  bool human_review_required, const GroundingChecks& checks = {});

}  // namespace tovik::ai::skills
