#pragma once
// The developer's view of one recorded AI call, written beside its request row: the
// assembled, required, optional, pruned and grounding context, the prompt and its parts,
// the provider exchange, the validation stages, grounding claims, budgets, retries,
// routing and a timeline. Every stored value is redacted; see request_records.h.

#include "ai/execution/request_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ai::execution {

// One "INSERT OR REPLACE" on the caller's connection (after the spending query); opens
// no transaction. Requires: the request row exists and `inputs` names skill and prompt.
Result<> record_ai_request_debug_snapshot(store::Database& connection, const records::AiSkillRequest& request,
                                          const records::AiSkillResult& result, const RecordingInputs& inputs);

// The checklist of validation stages and the grounding claims of a recorded result.
nlohmann::json snapshot_validation_stages(const records::AiSkillResult& result);
nlohmann::json snapshot_grounding_claims(const records::AiSkillResult& result);

}  // namespace tovik::ai::execution
