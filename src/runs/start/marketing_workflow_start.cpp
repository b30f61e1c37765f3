#include "runs/start/marketing_workflow_start.h"

#include <mutex>
#include <utility>

namespace tovik::runs {

namespace {

std::mutex g_marketing_start_mutex;
MarketingWorkflowStart g_marketing_start;  // guarded by g_marketing_start_mutex

}  // namespace

void install_marketing_workflow_start(MarketingWorkflowStart start) {
    std::lock_guard lock(g_marketing_start_mutex);
    g_marketing_start = std::move(start);
}

MarketingWorkflowStart installed_marketing_workflow_start() {
    std::lock_guard lock(g_marketing_start_mutex);
    return g_marketing_start;
}

Result<records::WorkerDetail> hand_off_marketing_workflow_start(const LiveRunRequest& request) {
    // A copy is called, so that the lock is not held through the whole preparation.
    MarketingWorkflowStart start = installed_marketing_workflow_start();
    if (!start)
        return fail("Marketing workflow runs are not available in this build.");
    return start(request);
}

}  // namespace tovik::runs
