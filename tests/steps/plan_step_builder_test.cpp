#include "steps/plan_step_builder.h"
#include "steps/step_test_support.h"

namespace tovik::steps {
namespace {

class PlanStepBuilder : public testing::MigratedStore {
protected:
    records::Worker worker;

    void SetUp() override {
        worker.id = "w1";
        run(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES('w1','Deals','Find deals',1,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES
  ('r-old','w1','completed',100,'manual',100),('r-new','w1','failed',300,'manual',300);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at) VALUES
  ('sr1','r-old','s2',0,'completed',100),('sr2','r-new','s2',0,'failed',300),('sr3','r-old','s3',0,'completed',100);
INSERT INTO worker_results(id,worker_id,worker_run_id,title,created_at) VALUES
  ('res-old','w1','r-new','Old',310),('res-new','w1','r-new','New',320);
INSERT INTO worker_information_requests(id,worker_id,stage_id,question,status,created_at,dismissed) VALUES
  ('q-dismissed','w1','stage-a','Which?','open',50,1),('q-open','w1','stage-b','Where?','answered',40,0);
)sql");
    }

    records::ResponsibilityPlanStep build(std::string type, std::vector<std::string> worker_steps = {},
                                          std::vector<std::string> stages = {}) {
        PlanStepParts parts;
        parts.id = "plan-step";
        parts.step_type = std::move(type);
        parts.title = "Title";
        parts.description = "Description";
        parts.configuration_summary = "Summary";
        parts.configuration = {{"maxItems", 25}};
        parts.order = 4;
        parts.worker_step_ids = std::move(worker_steps);
        parts.recipe_stage_ids = std::move(stages);
        auto step = build_responsibility_plan_step(db, worker, std::move(parts));
        EXPECT_TRUE(step) << step.error();
        return step ? *step : records::ResponsibilityPlanStep{};
    }
};

TEST_F(PlanStepBuilder, ProfilesAndFixedFields) {
    records::ResponsibilityPlanStep unknown = build("not_a_type", {"s2"});
    EXPECT_EQ(unknown.display_type, "not_a_type");
    EXPECT_TRUE(unknown.required_capabilities.empty());
    EXPECT_TRUE(unknown.predecessor_types.empty());
    EXPECT_EQ(unknown.approval_policy, "automatic");
    EXPECT_TRUE(unknown.optional && unknown.removal_permitted && unknown.reordering_permitted);
    EXPECT_EQ(unknown.completion_behavior, "Completes this part of the task safely.");
    EXPECT_TRUE(unknown.setup_requirements.empty());
    EXPECT_EQ(unknown.latest_status, "failed");
    EXPECT_FALSE(unknown.latest_result_id);

    records::ResponsibilityPlanStep extract = build("extract");
    EXPECT_EQ(extract.required_capabilities, std::vector<std::string>{"browser.extract_information"});
    EXPECT_EQ(extract.predecessor_types, std::vector<std::string>{"search_collect"});
    EXPECT_EQ(extract.successor_types, (std::vector<std::string>{"save_findings", "capture_record"}));
    EXPECT_FALSE(extract.optional || extract.removal_permitted || extract.reordering_permitted);
    EXPECT_EQ(extract.safe_failure_behavior, "Pause and explain what needs attention.");
    EXPECT_EQ(extract.validation_state, "valid");
    EXPECT_EQ(extract.step_version, 1u);
    EXPECT_EQ(extract.workstream_id, "primary");
    EXPECT_EQ(extract.timing_policy.mode, "inherit_task");
    EXPECT_EQ(extract.timing_policy.schedule_config, nlohmann::json::object());
    EXPECT_EQ(extract.order, 4);
    EXPECT_EQ(extract.configuration, (nlohmann::json{{"maxItems", 25}}));
    EXPECT_EQ(extract.configuration_summary, "Summary");

    records::ResponsibilityPlanStep send = build("send_message");
    EXPECT_EQ(send.approval_policy, "ask_first");
    EXPECT_TRUE(send.setup_requirements.empty());  // its connections are carried as data only
    EXPECT_EQ(build("marketing_review").completion_behavior,
              "Records approval for one exact draft version before manual handoff.");
}

TEST_F(PlanStepBuilder, OpenSetupRequirements) {
    const std::vector<std::string> website = {"Connect the website before running this step."};
    const std::vector<std::string> ai = {"Connect a text AI account before preparing messages."};
    for (const char* type : {"extract", "search_collect", "capture_record", "website_action"})
        EXPECT_EQ(build(type).setup_requirements, website) << type;
    EXPECT_EQ(build("summarize_text").setup_requirements, ai);
    EXPECT_EQ(build("prepare_message").setup_requirements, ai);
    EXPECT_TRUE(build("select_resume_evidence").setup_requirements.empty());

    worker.browser_profile_id = "";  // present, even though empty
    EXPECT_TRUE(build("extract").setup_requirements.empty());
}

TEST_F(PlanStepBuilder, LatestStateOfTheStage) {
    // The newer step run of the two steps wins; its run's newest result is kept only by
    // the types that show results.
    records::ResponsibilityPlanStep findings = build("save_findings", {"s3", "s2"});
    EXPECT_EQ(findings.latest_status, "failed");
    EXPECT_EQ(findings.latest_run_id, "r-new");
    EXPECT_EQ(findings.latest_result_id, "res-new");
    EXPECT_FALSE(build("prepare_message", {"s3", "s2"}).latest_result_id);

    // Equal start times: the step listed first wins.
    run("UPDATE worker_step_runs SET started_at=100 WHERE id='sr2'");
    EXPECT_EQ(build("save_findings", {"s3", "s2"}).latest_run_id, "r-old");

    // Steps never run leave the state empty although the worker has runs.
    records::ResponsibilityPlanStep never = build("save_findings", {"never"});
    EXPECT_FALSE(never.latest_status || never.latest_run_id || never.latest_result_id);

    // A stage without steps takes the worker's newest run; a dismissed question is skipped.
    records::ResponsibilityPlanStep stage = build("extract", {}, {"stage-a", "stage-b"});
    EXPECT_EQ(stage.latest_run_id, "r-new");
    EXPECT_EQ(stage.latest_result_id, "res-new");
    EXPECT_EQ(stage.unresolved_clarification_id, "q-open");
}

TEST_F(PlanStepBuilder, AFailingReadFailsTheBuild) {
    run("DROP TABLE worker_information_requests");
    PlanStepParts parts;
    parts.id = "p";
    parts.step_type = "extract";
    parts.recipe_stage_ids = {"stage-a"};
    auto step = build_responsibility_plan_step(db, worker, std::move(parts));
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error(), "no such table: worker_information_requests");
}

}  // namespace
}  // namespace tovik::steps
