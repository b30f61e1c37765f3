#pragma once
// The check of a skill's input before any spending is reserved or any provider called:
// its input schema, then the rules that keep a detector question and a seller message
// coherent. Pure, any thread.

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_foundation_registry.h"
#include "records/ai/ai_skill_result.h"

namespace tovik::ai::skills {

// Outcome missing_information with every issue found, or valid; review never required.
records::AiValidationResult preflight_ai_skill_input(const records::AiSkillDefinition& skill,
                                                     const nlohmann::json& input);

}  // namespace tovik::ai::skills
