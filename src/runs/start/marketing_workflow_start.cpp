#include "runs/start/marketing_workflow_start.h"

#include <utility>

#include "support/installed.h"

namespace tovik::runs {

namespace {

support::Installed<MarketingWorkflowStart> g_marketing_start;

}  // namespace

void install_marketing_workflow_start(MarketingWorkflowStart start) { g_marketing_start.install(std::move(start)); }

MarketingWorkflowStart installed_marketing_workflow_start() { return g_marketing_start.get(); }

Result<records::WorkerDetail> hand_off_marketing_workflow_start(const LiveRunRequest& request) {
    // A copy is called, so that the lock is not held through the whole preparation.
    MarketingWorkflowStart start = installed_marketing_workflow_start();
    if (!start)
        return fail("Marketing workflow runs are not available in this build.");
    return start(request);
}

}  // namespace tovik::runs
