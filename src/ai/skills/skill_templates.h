#pragma once
// The thirteen built-in AI skills as prompt templates: what each is for, the capability
// it routes on, the input variables its caller fills, its three instruction texts and the
// schema of its answer. Compiled in; nothing adds, removes or edits an entry.

#include <optional>
#include <string_view>
#include <vector>

#include "records/ai/ai_foundation_registry.h"

namespace tovik::ai::skills {

// A new list on every call, in catalogue order (node-configuration-planner first,
// grounded-marketing-content-composer last); the caller owns it. Pure, any thread.
std::vector<records::AiPromptTemplate> built_in_ai_skills();

// The first template with this id and version that is enabled and not deprecated.
std::optional<records::AiPromptTemplate> find_prompt_template(std::vector<records::AiPromptTemplate> templates,
                                                              std::string_view id, std::uint32_t version);

}  // namespace tovik::ai::skills
