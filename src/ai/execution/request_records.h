#pragma once
// The durable record of every AI call: its ai_requests row, its usage row, a replay row
// when it produced an output, and its debug snapshot; the lookup that answers a call in
// replay mode from the newest exactly matching replay row; and the two constructors the
// coordinator starts a result from. Every stored JSON text is redacted first: no member
// whose name marks a secret, and no text of a key the call used, reaches the store.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/execution/execution_trace.h"
#include "records/ai/ai_execution.h"
#include "records/ai/ai_foundation_registry.h"
#include "records/ai/ai_policy_records.h"
#include "records/ai/ai_skill_request.h"
#include "records/ai/ai_skill_result.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ai::execution {

records::AiOperationObservability new_ai_operation_observability(const records::AiSkillRequest& request);

// The result of a call that stopped before any provider answered: status "failed", no
// output, empty usage, the request's context as its assembled context.
records::AiSkillResult new_failed_ai_skill_result(const records::AiSkillRequest& request,
                                                  const records::AiSkillDefinition& skill,
                                                  const records::AiPromptTemplate& prompt,
                                                  records::AiRoutingDecision routing,
                                                  records::AiValidationResult validation, std::string error_category,
                                                  records::AiOperationObservability observability);

// The replay form of a context: each item's provenance timestamp nulled, secrets
// redacted, compact JSON with sorted members.
std::string replay_context_snapshot_text(const std::vector<records::AiContextItem>& context);

// Everything the recorder writes besides the result itself.
struct RecordingInputs {
    const nlohmann::json* output = nullptr;  // absent: no replay row
    const nlohmann::json* replay_metadata = nullptr;
    const records::AiPolicy* policy = nullptr;
    const AiExecutionTrace* trace = nullptr;
    const records::ResolvedAiExecution* resolved = nullptr;
    const records::AiSkillDefinition* skill = nullptr;
    const records::AiPromptTemplate* prompt = nullptr;
    std::vector<std::string> known_secrets;  // masked wherever they appear
};

// Writes the rows on the caller's connection (inside the caller's transaction when it
// has one); the first failing statement ends it with the store's text.
Result<> record_ai_request(store::Database& connection, const records::AiSkillRequest& request,
                           const records::AiSkillResult& result, const RecordingInputs& inputs);

// The usage and output of the newest replay row for this skill and prompt version whose
// input and context texts equal the redacted texts of `input` and `context`.
Result<std::pair<records::AiUsage, nlohmann::json>> find_sanitized_replay(
    store::Database& connection, const records::AiSkillDefinition& skill, const nlohmann::json& input,
    const std::vector<records::AiContextItem>& context);

}  // namespace tovik::ai::execution
