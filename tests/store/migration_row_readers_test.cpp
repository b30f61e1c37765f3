#include <gtest/gtest.h>

#include "store/row_readers/migration_row_readers.h"
#include "store/upgraded_database.h"

namespace tovik::store {
namespace {

class MigrationRowReadersTest : public testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at,template_id) VALUES
  ('bare','A','x',1,1,NULL),('planned','B','x',1,1,NULL),('installed','C','x',1,1,NULL),
  ('templated','D','x',1,1,'job-application-assistant'),('busy','E','x',1,1,'job-application-assistant');
INSERT INTO worker_recipes(worker_id,recipe_version,recipe_json,availability_state,created_at,updated_at) VALUES
  ('planned',1,'{"startingPath":"a"}','ready',1,1),
  ('templated',1,'{"startingPath":"find.jobs","inputs":{"answers":{"nextAction":"save"}}}','ready',1,1),
  ('busy',1,'{"startingPath":"find.jobs","inputs":{"answers":{"nextAction":"score"}}}','ready',1,1);
INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at,template_id,
    template_version) VALUES ('p1','planned',1,'active','{"nodes":[]}',1,'job-search',4);
UPDATE workers SET active_plan_version_id='p1' WHERE id='planned';
UPDATE workers SET active_plan_version_id='gone' WHERE id='busy';
INSERT INTO task_library_installations VALUES ('installed','pkg',1,NULL,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES
  ('r1','busy','paused',1,'manual',1),('r2','templated','completed',1,'manual',1);
)sql");
    }
};

constexpr const char* k_starter_query = R"sql(
SELECT w.id,r.recipe_json,p.plan_json,p.template_id,p.template_version,w.active_plan_version_id FROM workers w
LEFT JOIN worker_recipes r ON r.worker_id=w.id
LEFT JOIN responsibility_plan_versions p ON p.id=w.active_plan_version_id AND p.worker_id=w.id AND p.status='active'
WHERE w.template_id IS NULL AND w.template_version IS NULL
  AND NOT EXISTS(SELECT 1 FROM task_library_installations i WHERE i.worker_id=w.id)
ORDER BY w.id
)sql";

TEST_F(MigrationRowReadersTest, StarterIdentityCandidatesKeepWhatTheyLackAsNone) {
    EXPECT_EQ(MUST(list(k_starter_query, read_starter_identity_candidate_row)),
              (std::vector<StarterIdentityCandidate>{
                  {"bare", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                  {"planned", "{\"startingPath\":\"a\"}", "{\"nodes\":[]}", "job-search", 4u, "p1"}}));
    execute("UPDATE responsibility_plan_versions SET template_version=-1 WHERE id='p1'");
    EXPECT_EQ(list(k_starter_query, read_starter_identity_candidate_row).error(), "Integer -1 out of range at index 4");
    execute("UPDATE responsibility_plan_versions SET template_version=4294967296 WHERE id='p1'");
    EXPECT_EQ(list(k_starter_query, read_starter_identity_candidate_row).error(),
              "Integer 4294967296 out of range at index 4");
}

constexpr const char* k_creator_scope_query = R"sql(
SELECT w.id,w.active_plan_version_id,json_extract(recipe.recipe_json,'$.inputs.answers.nextAction') AS next_action,
  EXISTS(SELECT 1 FROM worker_runs r WHERE r.worker_id=w.id AND r.status IN ('running','waiting','approval_required','paused'))
    AS live
FROM workers w JOIN worker_recipes recipe ON recipe.worker_id=w.id AND json_valid(recipe.recipe_json)
WHERE w.template_id='job-application-assistant' AND json_extract(recipe.recipe_json,'$.startingPath') LIKE '%.jobs'
ORDER BY w.id
)sql";

TEST_F(MigrationRowReadersTest, CreatorScopeCandidatesTellALiveRun) {
    EXPECT_EQ(MUST(list(k_creator_scope_query, read_job_creator_scope_candidate_row)),
              (std::vector<JobCreatorScopeCandidate>{{"busy", "gone", "score", true},
                                                     {"templated", std::nullopt, "save", false}}));
    execute(R"(UPDATE worker_recipes SET recipe_json='{"startingPath":"find.jobs"}' WHERE worker_id='busy')");
    EXPECT_EQ(list(k_creator_scope_query, read_job_creator_scope_candidate_row).error(),
              "Invalid column type Null at index: 2, name: next_action");
}

}  // namespace
}  // namespace tovik::store
