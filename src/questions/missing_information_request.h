#pragma once
// How a request to the missing-information detector is prepared before the AI execution
// runs it: the detector's skill, a provider only where judgement is needed, the three
// context items the skill requires, capped limits, and the schema of its input.

#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_skill_request.h"

namespace tovik::questions {

// Turns the caller's request into a detector request: the skill id is fixed, the provider
// becomes "deterministic" unless two or more required facts are missing with nothing fixed
// or prohibited, missing required context categories are added (one time read per added
// item), and the policy's limits are capped. Reads and changes only `request`.
void prepare_missing_information_detector_request(records::AiSkillRequest& request);

// `count` plus one when `fact` has a string fact id (the first of factId, fact_id, id)
// that is neither available nor answered already; else `count`.
std::int64_t count_missing_required_fact(const std::set<std::string>& available, const std::set<std::string>& answered,
                                         std::int64_t count, const nlohmann::json& fact);

// The JSON Schema of the detector's input: its 18 keys, all required, no other key.
nlohmann::json missing_information_detector_input_schema();

}  // namespace tovik::questions
