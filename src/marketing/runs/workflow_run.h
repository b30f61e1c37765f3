#pragma once
// One marketing preparation of a Marketing workflow task as a run of the run engine: the
// stage is chosen, the run opens with a completed step run for each earlier stage it
// builds on and a running one for the stage, the grounded AI work is done with no
// transaction open, and the result is left waiting for the user's approval (or the run
// fails, or a campaign item that repeated earlier copy completes without saving); a
// campaign item that asks for a visual then makes its image (campaign_image_step.h). A
// scheduled start that finds the same stage still waiting for review only reschedules.

#include <cstdint>
#include <optional>
#include <string>

#include "ai/execution/coordinator.h"
#include "records/workers/worker_detail.h"
#include "runs/start/live_run_request.h"
#include "support/result.h"

namespace tovik::marketing::runs {

struct MarketingRunRequest {
    std::string worker_id;
    std::string trigger_type = "manual";  // only "scheduled" changes the flow
    std::string execution_mode = "marketing";
    std::optional<std::int64_t> scheduled_for;
    std::optional<std::string> kind;
    std::optional<std::string> format;
    std::optional<std::string> revision_draft_id;
    std::optional<std::string> revision_instruction;
    std::optional<tovik::runs::CampaignRunContext> campaign;
};

// Answers the worker's detail after the run, or the refusal or the stage's error text
// (the failed run then stays recorded). Runs to its end on the caller's thread, provider
// calls included: call it from the blocking pool or the scheduler.
Result<records::WorkerDetail> run_marketing_workflow(const MarketingRunRequest& request,
                                                     const ai::execution::AiExecutionServices& services);

// A start that the run engine handed over (a scheduled start, a campaign start or the
// user's run of the task): its trigger, mode, scheduled time and campaign, no requested
// options. Same threads and answers as run_marketing_workflow.
Result<records::WorkerDetail> run_handed_off_marketing_start(const tovik::runs::LiveRunRequest& request,
                                                             const ai::execution::AiExecutionServices& services);

}  // namespace tovik::marketing::runs
