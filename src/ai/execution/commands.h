#pragma once
// The AI commands that run a skill through the coordinator (the test harness and the
// prompt test of a step) and the registry of providers, models, capabilities, context
// sections, skills and prompts. The caller hands in what the coordinator needs of the
// areas above this one.

#include <memory>

#include "ai/execution/coordinator.h"
#include "records/ai/ai_foundation_registry.h"
#include "records/ai/prompt_inputs.h"

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::ai::execution {

// Runs one skill request; the provider is "deterministic" unless the request names one.
// Opens its own store connection; blocks for the provider like run_ai_execution.
Result<records::AiSkillResult> run_ai_test_harness(records::AiSkillRequest request,
                                                   const AiExecutionServices& services);

// Tries a step's saved AI configuration on a fixed test input that causes no side effect.
Result<records::AiSkillResult> test_step_ai_prompt(const records::StepAiPromptTestInput& input,
                                                   const AiExecutionServices& services);

records::AiFoundationRegistry get_ai_foundation_registry(const AiExecutionServices& services);

// Adds run_ai_test_harness, test_step_ai_prompt and get_ai_foundation_registry. The two
// that may wait for a provider run on the blocking pool and answer from there.
void register_execution_commands(ipc::CommandTable& table, std::shared_ptr<const AiExecutionServices> services);

}  // namespace tovik::ai::execution
