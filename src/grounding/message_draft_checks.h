#pragma once
// The deterministic checks of a seller message draft against what the user approved:
// lengths, cited sources, claims, figures, availability, condition, repairs, names,
// conversations, experience, commitments, contact details and prohibited claims. Pure,
// any thread; never fails.

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_skill_request.h"
#include "records/ai/ai_skill_result.h"

namespace tovik::grounding {

// Appends one issue per finding, in check order, to `issues` (never removes any). Reads
// the composer input from the first "current_stage_inputs" context item; without one it
// appends nothing. Only the three length findings are retryable.
void run_deterministic_draft_checks(const nlohmann::json& output, const std::vector<records::AiContextItem>& context,
                                    std::vector<records::AiValidationIssue>& issues);

}  // namespace tovik::grounding
