#pragma once
// The user's "prepare" action of a marketing task: refused while the task has work in
// progress or when a revision says nothing, otherwise one manual marketing workflow run.

#include "ai/execution/coordinator.h"
#include "records/marketing/marketing_content_inputs.h"
#include "records/workers/worker_detail.h"
#include "support/result.h"

namespace tovik::marketing::runs {

// Answers the worker's detail after the run, or the first refusal. Blocks for the
// provider: the command runs it on the blocking pool.
Result<records::WorkerDetail> start_marketing_action(const records::StartMarketingActionInput& input,
                                                     const ai::execution::AiExecutionServices& services);

}  // namespace tovik::marketing::runs
