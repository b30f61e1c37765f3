#pragma once
// Running the missing-information detector: a caller's skill request is turned into a
// detector request (fixed skill, a provider only where judgement is needed, the required
// context, capped limits) and handed to the AI execution; and the command that does so.

#include <memory>

#include "ai/execution/coordinator.h"
#include "records/ai/ai_skill_request.h"
#include "records/ai/ai_skill_result.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::questions {

// Prepares `request` as a detector request and runs it on `connection`. Answers the
// coordinator's result or its error text unchanged; the detector adds no failure of its
// own. Requires: `connection` is not inside a transaction. Blocks for the provider.
Result<records::AiSkillResult> run_missing_information_detector(store::Database& connection,
                                                                records::AiSkillRequest request,
                                                                const ai::execution::AiExecutionServices& services);

// The work of `detect_missing_information`: the detector on a store connection of its own.
Result<records::AiSkillResult> detect_missing_information(records::AiSkillRequest request,
                                                          const ai::execution::AiExecutionServices& services);

// Adds detect_missing_information, which may wait for a provider and so runs on the
// blocking pool and answers from there. Main thread, once.
void register_detector_commands(ipc::CommandTable& table,
                                std::shared_ptr<const ai::execution::AiExecutionServices> services);

}  // namespace tovik::questions
