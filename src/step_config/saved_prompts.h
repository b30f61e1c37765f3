#pragma once
// Saved prompts: named custom instructions for one skill and capability, each save a
// new numbered version that becomes current; versions are never changed afterwards.

#include <nlohmann/json_fwd.hpp>

#include "records/ai/prompt_inputs.h"
#include "support/result.h"

namespace tovik::step_config {

// Checks the name, body, scope and (for an existing prompt) that it is the same prompt,
// then stores the prompt, its next version with the body's policy conflicts and the new
// current version, in one immediate transaction. Answers {id, versionId, version,
// policyConflicts, lockedLayersRemainAuthoritative: true}.
Result<nlohmann::json> save_prompt_version(const records::SavePromptInput& input);

// {leftVersion, rightVersion, left, right, changed}; "Prompt version not found" when
// either version is missing.
Result<nlohmann::json> compare_prompt_versions(const records::ComparePromptInput& input);

}  // namespace tovik::step_config
