#pragma once
// The prompt test of a marketing step: the step's skill runs once on the worker's approved
// material and the step's current settings, through the grounded skills' one door
// (skill_runs.h), so the test sees what a run would send. Nothing is saved but what the
// AI coordinator records for any call.

#include "ai/execution/coordinator.h"
#include "records/ai/ai_skill_result.h"
#include "records/ai/prompt_inputs.h"
#include "support/result.h"

namespace tovik::marketing {

// Requires: `input.skill_id` is one of the three grounded marketing skills. Refuses a
// worker without a marketing profile ("Finish the Marketing Assistant setup before testing
// this prompt"), without a source read into a version ("Read at least one approved
// marketing source before testing this prompt"), the campaign post without an approved
// content plan and the content plan without an approved brand brief; the workspace's and
// the skill run's failures pass on unchanged. Blocks for the provider: call it from the
// blocking pool.
Result<records::AiSkillResult> test_marketing_step_prompt(const records::StepAiPromptTestInput& input,
                                                          const ai::execution::AiExecutionServices& services);

}  // namespace tovik::marketing
