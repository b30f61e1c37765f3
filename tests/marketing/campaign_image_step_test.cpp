// The campaign image step of a marketing run ends as not needed when the run saved no new
// copy to illustrate: only the run's queued image steps, each keeping a start it already had.

#include <gtest/gtest.h>

#include "marketing/runs/campaign_image_step.h"
#include "marketing_content_fixture.h"

namespace tovik::testing {
namespace {

using CampaignImageStepTest = MarketingContentFixture;

TEST_F(CampaignImageStepTest, OnlyTheRunsQueuedImageStepsEndAsNotNeeded) {
    add_marketing_run("r1", "e1");
    add_marketing_run("r2", "e2");
    struct Case {
        const char* id;
        const char* run;
        const char* type;
        const char* status;
        std::int64_t started_at;
        const char* after;  // status, started_at, outcome
    } cases[] = {
        {"queued image", "r1", "campaign_image", "queued", 0, "completed 900 not_needed"},
        {"queued image already started", "r1", "campaign_image", "queued", 40, "completed 40 not_needed"},
        {"image under way", "r1", "campaign_image", "running", 40, "running 40 -"},
        {"failed image", "r1", "campaign_image", "failed", 40, "failed 40 -"},
        {"queued copy step", "r1", "marketing_drafts", "queued", 0, "queued 0 -"},
        {"image of another run", "r2", "campaign_image", "queued", 0, "queued 0 -"},
    };
    for (const Case& c : cases)
        run("INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,output_json,"
            "step_type_snapshot,error_message) VALUES('" + std::string(c.id) + "','" + c.run + "','step',1,'" +
            c.status + "'," + std::to_string(c.started_at) + ",'{}','" + c.type + "','earlier')");

    store::Database db = MUST(store::open_database());
    ASSERT_TRUE(marketing::runs::complete_campaign_image_not_needed(db, "r1", 900));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(text("SELECT status||' '||started_at||' '||COALESCE(json_extract(output_json,'$.outcome'),'-') FROM "
                       "worker_step_runs WHERE id='" + std::string(c.id) + "'"),
                  c.after);
    }
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.message')||'|'||completed_at||'|'||"
                   "COALESCE(error_message,'cleared') FROM worker_step_runs WHERE id='queued image'"),
              "Image creation was skipped because this occurrence had no new copy|900|cleared");
    // A run without an image step is left as it is.
    EXPECT_TRUE(marketing::runs::complete_campaign_image_not_needed(db, "nowhere", 900));
}

}  // namespace
}  // namespace tovik::testing
