#pragma once
// "Describe it" for plan nodes: a new node proposed from a sentence, and proposed changes to
// an existing node's editable settings. Each screens the sentence, offers the model only
// what the node can do, runs one proposal-only skill call and refuses an answer that
// reaches outside that offer. Nothing is written but the AI request records.

#include "ai/execution/coordinator.h"
#include "records/ai/ai_assistant_inputs.h"
#include "records/ai/ai_skill_result.h"
#include "support/result.h"

namespace tovik::grounding::proposals {

// Blocks for the provider round trip, so call it from the blocking pool. Answers the
// coordinator's result (failed and refused calls included) or the refusing sentence.
Result<records::AiSkillResult> propose_node_from_description(const records::NodeBuilderAiInput& input,
                                                             const ai::execution::AiExecutionServices& services);

// As above, for changes to the fields of `input.editable_fields`.
Result<records::AiSkillResult> propose_node_settings_changes(const records::NodeSettingsAiInput& input,
                                                             const ai::execution::AiExecutionServices& services);

}  // namespace tovik::grounding::proposals
