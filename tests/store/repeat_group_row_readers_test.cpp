#include <gtest/gtest.h>

#include "store/row_readers/repeat_group_row_readers.h"
#include "store/upgraded_database.h"

namespace tovik::store {
namespace {

class RepeatGroupRowReadersTest : public testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w1','Apply','Apply',1,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES ('r1','w1','running',1,'manual',1);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,output_json,error_message) VALUES
  ('group','r1','g',0,'running',1,NULL,NULL),
  ('open0','r1','g',2,'completed',2,'{"page":1}',NULL),
  ('fill0','r1','g',1,'failed',2,NULL,'No form.'),
  ('prep0','r1','g',3,'completed',2,'{}',NULL),
  ('open1','r1','g',4,'queued',0,NULL,NULL);
INSERT INTO repeat_item_runs(parent_step_run_id,worker_run_id,profile_id,attempt_number,config_json,item_count,
    failure_policy,status,created_at) VALUES ('group','r1','b1',1,'{}',4,'continue','running',1);
INSERT INTO repeat_item_children VALUES
  ('open0','group',0,'open','body'),('fill0','group',0,'fill','body'),('prep0','group',0,'prepare','setup'),
  ('open1','group',1,'open','body');
INSERT INTO repeat_item_iterations(parent_step_run_id,iteration_index,input_json,body_json,status,output_json,
    error_message) VALUES
  ('group',3,'{}','[]','skipped',NULL,'Item had no link.'),
  ('group',0,'{}','[]','completed','{"applied":true}',NULL),
  ('group',1,'{}','[]','running',NULL,NULL),
  ('group',2,'{}','[]','failed',NULL,'Broke.');
)sql");
    }
};

constexpr const char* k_body_query =
    "SELECT c.body_step_id,s.status,s.output_json,s.error_message,s.position FROM repeat_item_children c "
    "JOIN worker_step_runs s ON s.id=c.step_run_id WHERE c.parent_step_run_id=?1 AND c.iteration_index=?2 "
    "AND c.kind='body' ORDER BY s.position";

TEST_F(RepeatGroupRowReadersTest, BodyStepsOfOneIterationInPositionOrder) {
    EXPECT_EQ(MUST(list(k_body_query, read_repeat_body_step_row, "group", 0)),
              (std::vector<RepeatBodyStep>{{"fill", "failed", std::nullopt, "No form.", 1},
                                           {"open", "completed", "{\"page\":1}", std::nullopt, 2}}));
    EXPECT_TRUE(MUST(list(k_body_query, read_repeat_body_step_row, "group", 2)).empty());

    std::string sql = k_body_query;
    sql.replace(sql.find("c.body_step_id"), 14, "NULL AS body_step_id");
    EXPECT_EQ(list(sql, read_repeat_body_step_row, "group", 0).error(),
              "Invalid column type Null at index: 0, name: body_step_id");
    execute("UPDATE worker_step_runs SET status=X'FF' WHERE id='open1'");
    EXPECT_EQ(list(k_body_query, read_repeat_body_step_row, "group", 1).error(),
              "Conversion error from type Blob at index: 1, name: status, invalid utf-8 sequence");
}

TEST_F(RepeatGroupRowReadersTest, FinishedIterationsInIndexOrder) {
    constexpr const char* query =
        "SELECT iteration_index,status,output_json,error_message FROM repeat_item_iterations "
        "WHERE parent_step_run_id=?1 AND status IN ('completed','skipped') ORDER BY iteration_index";
    EXPECT_EQ(MUST(list(query, read_repeat_iteration_row, "group")),
              (std::vector<RepeatIteration>{{0, "completed", "{\"applied\":true}", std::nullopt},
                                            {3, "skipped", std::nullopt, "Item had no link."}}));
    execute("UPDATE repeat_item_iterations SET output_json=X'FF' WHERE iteration_index=3");
    EXPECT_EQ(list(query, read_repeat_iteration_row, "group").error(),
              "Conversion error from type Blob at index: 2, name: output_json, invalid utf-8 sequence");
}

}  // namespace
}  // namespace tovik::store
