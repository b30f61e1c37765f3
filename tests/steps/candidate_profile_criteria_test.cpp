/*
 * Applies a criteria document to one worker's stored score steps and active plan, then reads the
 * rows back to see which changed and which stayed as seeded. SetUp seeds one worker, four steps
 * and two plans with equal content. The tests call the function under test on that store and read
 * the results through step_row and plan. A last test covers two lookups that take a list of step
 * ids, some of them absent from the table.
 */
#include "steps/candidate_profile_criteria.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "records/workers/plan_definition.h"
#include "steps/migration_lookups.h"
#include "steps/step_test_support.h"
#include "store/sqlite/statement.h"

namespace tovik::steps {
namespace {

class CandidateProfileCriteria : public testing::MigratedStore {
protected:
    void SetUp() override {
        // Beside 'marked', each row breaks one condition: 'other' differs in letter case, 'broken'
        // holds JSON that can't be parsed, and 'filter' has the marker on another step type. All
        // start with updated_at 1, so a later time shows a write.
        run(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES('w1','Jobs','Find jobs',1,1);
INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,is_enabled,created_at,updated_at) VALUES
  ('marked','w1',0,'score_items','Score','{"criteriaSource":"candidate_profile","fields":["title"]}',1,1,1),
  ('other','w1',1,'score_items','Score','{"criteriaSource":"Candidate_Profile"}',1,1,1),
  ('broken','w1',2,'score_items','Score','{',1,1,1),
  ('filter','w1',3,'filter_items','Filter','{"criteriaSource":"candidate_profile"}',1,1,1);
)sql");
        records::ResponsibilityPlanDefinition plan;
        // Tests address these nodes by index, so their order matters: 0 should receive criteria, 1
        // has the wrong source, 2 the wrong type.
        plan.steps = {node("marked", "score_items", "candidate_profile"),
                      node("manual", "score_items", "manual"),
                      node("filter", "filter_items", "candidate_profile")};
        // The number also forms the id, giving "plan-1" here and "plan-2" for the draft. Equal
        // content means a difference after the call comes from which plan was chosen.
        insert_plan("active", 1, plan);
        insert_plan("draft", 2, plan);
        run("UPDATE workers SET active_plan_version_id='plan-1' WHERE id='w1'");
    }

    static records::ResponsibilityPlanStep node(std::string id, std::string type, std::string source) {
        records::ResponsibilityPlanStep step =
            testing::plan_step(std::move(type), {{"criteriaSource", source}});
        step.id = std::move(id);
        return step;
    }

    void insert_plan(const char* status, int number, const records::ResponsibilityPlanDefinition& plan) {
        auto statement = MUST(db.prepare(
            "INSERT INTO "
            "responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at) "
            "VALUES(?1,'w1',?2,?3,?4,1)"));
        // Values bind in placeholder order: id, version number, status, plan text. The worker id
        // and creation time are literals in the SQL.
        MUST(statement.bind_all("plan-" + std::to_string(number), number, status,
                                records::serialize_plan_definition(plan)));
        MUST(statement.run());
    }

    // config_json, is_enabled and updated_at of one worker step.
    std::tuple<std::string, bool, int64_t> step_row(const char* id) {
        // Config comes back as raw text, which lets a test compare exact bytes and read rows whose
        // config isn't valid JSON.
        auto statement =
            MUST(db.prepare("SELECT config_json,is_enabled,updated_at FROM worker_steps WHERE id=?1"));
        MUST(statement.bind_all(id));
        MUST(statement.step());
        return {MUST(statement.row().text(0)), MUST(statement.row().boolean(1)),
                MUST(statement.row().integer(2))};
    }

    records::ResponsibilityPlanDefinition plan(const char* id) {
        auto statement = MUST(db.prepare("SELECT plan_json FROM responsibility_plan_versions WHERE id=?1"));
        MUST(statement.bind_all(id));
        MUST(statement.step());
        return MUST(
            records::read_from_text<records::ResponsibilityPlanDefinition>(MUST(statement.row().text(0))));
    }
};

TEST_F(CandidateProfileCriteria, WritesMarkedStepsAndActiveNodes) {
    nlohmann::json criteria = nlohmann::json::parse(R"([{"label":"Rust","terms":["Rust"],"weight":1}])");
    MUST(apply_candidate_profile_criteria(db, "w1", criteria, 500));
    // nlohmann::json sorts object keys, hence criteria, criteriaSource, fields. The existing
    // "fields" entry must survive, and the time passed in, 500, lands in updated_at.
    EXPECT_EQ(step_row("marked"),
              std::make_tuple(json::to_text(nlohmann::json{{"criteria", criteria},
                                                           {"criteriaSource", "candidate_profile"},
                                                           {"fields", {"title"}}}),
                              true, int64_t{500}));
    EXPECT_EQ(step_row("other"),
              std::make_tuple(std::string(R"({"criteriaSource":"Candidate_Profile"})"), true, int64_t{1}));
    // Unparseable config is left as it is and doesn't make the call fail for the other steps.
    EXPECT_EQ(std::get<0>(step_row("broken")), "{");
    EXPECT_EQ(std::get<2>(step_row("filter")), 1);

    records::ResponsibilityPlanDefinition active = plan("plan-1");
    EXPECT_EQ(active.steps[0].configuration["criteria"], criteria);
    EXPECT_TRUE(active.steps[0].enabled);
    EXPECT_FALSE(active.steps[1].configuration.contains("criteria"));
    EXPECT_FALSE(active.steps[2].configuration.contains("criteria"));
    EXPECT_FALSE(plan("plan-2").steps[0].configuration.contains("criteria"));  // the draft keeps its own
}

TEST_F(CandidateProfileCriteria, NoCriteriaTurnsTheStepsOff) {
    // An empty array, null and a non-array are each stored as given, yet all disable the step.
    for (const char* value : {"[]", "null", R"({"a":1})"}) {
        SCOPED_TRACE(value);
        nlohmann::json criteria = nlohmann::json::parse(value);
        // The store isn't reseeded between passes, so the second and third start from a disabled
        // step and show that its criteria are still replaced.
        MUST(apply_candidate_profile_criteria(db, "w1", criteria, 700));
        auto [config, enabled, updated] = step_row("marked");
        EXPECT_EQ(nlohmann::json::parse(config)["criteria"], criteria);
        EXPECT_FALSE(enabled);
        records::ResponsibilityPlanDefinition active = plan("plan-1");
        EXPECT_EQ(active.steps[0].configuration["criteria"], criteria);
        EXPECT_FALSE(active.steps[0].enabled);
    }
}

TEST_F(CandidateProfileCriteria, WorkerWithoutActivePlanOrMarkedNode) {
    run("UPDATE workers SET active_plan_version_id=NULL");
    // With no active plan the worker's own steps are still updated.
    MUST(apply_candidate_profile_criteria(db, "w1", nlohmann::json::array({1}), 900));
    EXPECT_EQ(std::get<2>(step_row("marked")), 900);

    // An active plan without a marked node is not rewritten at all.
    run("UPDATE workers SET active_plan_version_id='plan-1'");
    // The odd spacing is the probe: parsing and writing the plan again would normalise it, so
    // identical text proves that nothing was written.
    run(R"(UPDATE responsibility_plan_versions SET plan_json='{ "steps" : [] }' WHERE id='plan-1')");
    MUST(apply_candidate_profile_criteria(db, "w1", nlohmann::json::array({1}), 901));
    auto statement = MUST(db.prepare("SELECT plan_json FROM responsibility_plan_versions WHERE id='plan-1'"));
    MUST(statement.step());
    EXPECT_EQ(MUST(statement.row().text(0)), R"({ "steps" : [] })");
}

TEST_F(CandidateProfileCriteria, MigrationLookupsOfWorkerSteps) {
    run("UPDATE worker_steps SET is_enabled=0 WHERE id='marked'");
    std::vector<std::string> gone_then_enabled = {"gone", "other"};
    std::vector<std::string> disabled = {"marked", "gone"};
    // The missing id is passed over and the enabled 'other' decides.
    EXPECT_TRUE(migration_step_is_enabled(db, gone_then_enabled));
    EXPECT_FALSE(migration_step_is_enabled(db, disabled));
    // List order wins over table order: 'gone' has no row, 'filter' is found next, and 'marked'
    // isn't used although its position is lower.
    EXPECT_EQ(scan_step_types_by_id(db, std::vector<std::string>{"gone", "filter", "marked"}),
              "filter_items");
    EXPECT_EQ(scan_step_types_by_id(db, std::vector<std::string>{"gone"}), std::nullopt);
}

}  // namespace
}  // namespace tovik::steps
