#pragma once
// The contract the AI execution enforces around each built-in skill, derived from its
// prompt template: the input schema, the context sources it needs or may drop, its
// validation rules, retries, fallback and fixtures. Never stored or cached; pure, any
// thread.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_foundation_registry.h"

namespace tovik::ai::skills {

// The JSON Schema of a skill's input, chosen by exact id; an unknown id gets the closed
// object schema without properties. The missing-information detector's input schema is
// owned by the questions area, which hands it in as `detector_input_schema`.
nlohmann::json skill_input_schema(std::string_view skill_id, const nlohmann::json& detector_input_schema);

records::AiSkillDefinition skill_definition_from_template(records::AiPromptTemplate prompt,
                                                          const nlohmann::json& detector_input_schema);

// One definition per built-in template, in catalogue order.
std::vector<records::AiSkillDefinition> built_in_skill_definitions(const nlohmann::json& detector_input_schema);

}  // namespace tovik::ai::skills
