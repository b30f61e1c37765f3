// The status a marketing run takes from its step runs when it is derived anew (every review,
// workspace read and finished stage ends with it): a run the user stopped or a restore
// cancelled stays cancelled, and a run that ended is never made running again, whatever its
// step runs read, and such a run leaves its execution as it is; a live run and a reviewed
// one follow their step runs, and their execution with them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "marketing/executions/run_status.h"
#include "marketing_content_fixture.h"

namespace tovik::testing {
namespace {

using MarketingRunStatusTest = MarketingContentFixture;

TEST_F(MarketingRunStatusTest, AStoppedOrEndedRunIsNeverMadeLiveAgainByItsStepRuns) {
    struct StepRun {
        const char* status;
        const char* approval;
        const char* plan_step;
    };
    struct Case {
        const char* name;
        const char* run_status;
        std::vector<StepRun> steps;
        const char* derived;
        const char* execution;  // "earlier" when it is left as it was
    } cases[] = {
        {"stopped while its copy waited for review", "cancelled", {{"skipped", "pending", "marketing-drafts"}},
         "cancelled", "earlier"},
        {"stopped while its image was still to be made", "cancelled",
         {{"skipped", "approved", "marketing-drafts"}, {"queued", "not_required", "campaign-image"}}, "cancelled",
         "earlier"},
        {"stopped after everything was done", "cancelled", {{"completed", "approved", "marketing-drafts"}},
         "cancelled", "earlier"},
        {"failed, with step runs that read as queued", "failed",
         {{"completed", "approved", "marketing-drafts"}, {"queued", "not_required", "campaign-image"}}, "failed",
         "earlier"},
        {"failed, with a step run that reads as running", "failed", {{"running", "not_required", "marketing-drafts"}},
         "failed", "earlier"},
        {"completed, with a step run that reads as running", "completed",
         {{"running", "not_required", "marketing-drafts"}}, "completed", "earlier"},
        {"failed, and its rejected draft restored for review", "failed",
         {{"approval_required", "pending", "marketing-drafts"}}, "approval_required", "waiting_for_approval"},
        {"running, its copy ready for review", "running", {{"approval_required", "pending", "marketing-drafts"}},
         "approval_required", "waiting_for_approval"},
        {"waiting for review, its copy approved and its image under way", "approval_required",
         {{"completed", "approved", "marketing-drafts"}, {"running", "not_required", "campaign-image"}}, "running",
         "running"},
        {"waiting for review, everything approved", "approval_required", {{"completed", "approved", "marketing-drafts"}},
         "completed", "completed"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string number = std::to_string(++n);
        const std::string run_id = "r" + number;
        add_marketing_run(run_id, "e" + number);
        run("UPDATE worker_runs SET status='" + std::string(c.run_status) + "' WHERE id='" + run_id +
            "'; UPDATE marketing_workflow_executions SET status='earlier' WHERE id='e" + number + "'");
        int s = 0;
        for (const StepRun& step : c.steps)
            add_step_run(run_id + "-s" + std::to_string(++s), run_id, step.status, step.approval, step.plan_step);
        {
            store::Database db = MUST(store::open_database());
            MUST(marketing::refresh_marketing_run_status(db, run_id));
        }
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run_id + "'"), c.derived);
        EXPECT_EQ(text("SELECT status FROM marketing_workflow_executions WHERE id='e" + number + "'"), c.execution);
    }
}

}  // namespace
}  // namespace tovik::testing
