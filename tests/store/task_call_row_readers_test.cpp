/*
 * Runs two row readers over queries on a fresh database and compares whole lists for good rows,
 * exact error texts for bad ones. The readers take columns by position, so the order of the select
 * list matters as much as the names. The fixture's rows are shared by the tests, and bad values
 * are made by changing a row inside a savepoint or by changing the query.
 */
#include <gtest/gtest.h>

#include "store/row_readers/task_call_row_readers.h"
#include "store/upgraded_database.h"

namespace tovik::store {
namespace {

class TaskCallRowReadersTest : public testing::UpgradedDatabaseTest {
protected:
    // Rows go in out of order on purpose: two steps share position 1 with the later id first, and
    // the versions arrive as 1, 3, 2. A query that lost its ordering would then show. The run
    // named empty gets no steps.
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w1','Child','Helps',1,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,created_at)
  VALUES ('child','w1','running',10,'manual','call_task',10),('empty','w1','running',11,'manual','call_task',11);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,step_type_snapshot,
    label_snapshot,config_json_snapshot,repair_config_json) VALUES
  ('sr-b','child','st2',1,'queued',0,'click','Press','{"sel":"#old"}','{"sel":"#new"}'),
  ('sr-a','child','st3',1,'queued',0,'type_text','Type','{"text":"x"}',NULL),
  ('sr-0','child','st1',0,'running',10,'open_page','Open','{"url":"u"}',NULL);
INSERT INTO task_callable_versions(id,task_id,version_number,digest,snapshot_json,created_at) VALUES
  ('v1','w1',1,'sha-1','{}',100),('v3','w1',3,'sha-3','{}',300),('v2','w1',2,'sha-2','{}',200);
)sql");
    }
};

// A tie on position is broken by the row's own id, not the step's: sr-a (st3) comes before sr-b
// (st2). COALESCE takes the repaired configuration when there is one, so sr-b gives #new, while
// sr-a, whose repair is NULL, keeps its snapshot.
constexpr const char* k_frozen_query =
    "SELECT worker_step_id,position,step_type_snapshot,label_snapshot,COALESCE(repair_config_json,config_json_snapshot) "
    "FROM worker_step_runs WHERE worker_run_id=?1 ORDER BY position,id";

TEST_F(TaskCallRowReadersTest, FrozenStepsPreferTheRepairedConfiguration) {
    EXPECT_EQ(MUST(list(k_frozen_query, read_frozen_step_row, "child")),
              (std::vector<FrozenStep>{{"st1", 0, "open_page", "Open", "{\"url\":\"u\"}"},
                                       {"st3", 1, "type_text", "Type", "{\"text\":\"x\"}"},
                                       {"st2", 1, "click", "Press", "{\"sel\":\"#new\"}"}}));
    EXPECT_TRUE(MUST(list(k_frozen_query, read_frozen_step_row, "empty")).empty());
}

TEST_F(TaskCallRowReadersTest, FrozenStepsWithoutSnapshotsFailTheList) {
    struct Case {
        const char* change;
        const char* error;
    };
    // The index in each message counts select columns from zero. The configuration is NULL only
    // when both of its sources are, hence the double update in the third case.
    const Case cases[] = {
        {"step_type_snapshot=NULL", "Invalid column type Null at index: 2, name: step_type_snapshot"},
        {"label_snapshot=NULL", "Invalid column type Null at index: 3, name: label_snapshot"},
        {"repair_config_json=NULL, config_json_snapshot=NULL",
         "Invalid column type Null at index: 4, name: COALESCE(repair_config_json,config_json_snapshot)"},
        {"position='last'", "Invalid column type Text at index: 1, name: position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        execute("SAVEPOINT c");
        execute(std::string("UPDATE worker_step_runs SET ") + c.change + " WHERE id='sr-b'");
        // One unreadable row fails the whole list, though the two rows sorted before sr-b are
        // fine.
        EXPECT_EQ(list(k_frozen_query, read_frozen_step_row, "child").error(), c.error);
        // ROLLBACK TO restores the row but leaves the savepoint open; RELEASE then ends it, so the
        // next case starts from the same data.
        execute("ROLLBACK TO c; RELEASE c");
    }
}

TEST_F(TaskCallRowReadersTest, CallableVersionsAreReadHighestFirst) {
    constexpr const char* query =
        "SELECT id,digest,version_number,created_at FROM task_callable_versions WHERE task_id=?1 "
        "ORDER BY version_number DESC LIMIT 100";
    EXPECT_EQ(MUST(list(query, read_callable_version_row, "w1")),
              (std::vector<CallableVersion>{{"v3", "sha-3", 3, 300}, {"v2", "sha-2", 2, 200}, {"v1", "sha-1", 1, 100}}));
    // Versions are immutable, so the query stands in for a stored REAL.
    std::string sql = query;
    // The first match is the one in the select list. The alias keeps the column name in the error,
    // and 300 becomes 300.5, which SQLite returns as REAL.
    sql.replace(sql.find("created_at"), 10, "created_at+0.5 AS created_at");
    EXPECT_EQ(list(sql, read_callable_version_row, "w1").error(),
              "Invalid column type Real at index: 3, name: created_at");
}

}  // namespace
}  // namespace tovik::store
