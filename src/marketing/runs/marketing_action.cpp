#include "marketing/runs/marketing_action.h"

#include "marketing/runs/workflow_run.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "support/text.h"

namespace tovik::marketing::runs {

Result<records::WorkerDetail> start_marketing_action(const records::StartMarketingActionInput& input,
                                                     const ai::execution::AiExecutionServices& services) {
    {
        // A quick look outside any transaction; the run's opening repeats a stricter test
        // under the write lock, so two actions at once still open one run.
        store::Database connection = TRY(store::open_database());
        if (TRY(store::query_bool(connection,
                                  "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1 "
                                  "AND status IN ('queued','running','paused'))",
                                  input.worker_id)))
            return fail("This task already has work in progress");
    }
    if (input.revision_instruction && support::trim_white_space(*input.revision_instruction).empty())
        return fail("Describe the change you want Tovik to make");
    MarketingRunRequest request;
    request.worker_id = input.worker_id;
    request.trigger_type = "manual";
    request.execution_mode = "marketing";
    request.kind = input.kind;
    request.format = input.format;
    request.revision_draft_id = input.draft_id;
    request.revision_instruction = input.revision_instruction;  // passed on untrimmed
    return run_marketing_workflow(request, services);
}

}  // namespace tovik::marketing::runs
