#include <gtest/gtest.h>

#include "records/engine/json_forms.h"
#include "store/row_readers/question_row_readers.h"
#include "store/upgraded_database.h"

namespace tovik::store {
namespace {

constexpr const char* k_updates_query = R"sql(
SELECT q.id,q.worker_id,w.name,q.question,q.status,COALESCE(q.resolved_at,q.created_at),
  g.suggestion_json IS NOT NULL AS suggestion_ready,
  CASE WHEN json_valid(q.context_json) THEN
    CASE WHEN json_extract(q.context_json,'$.resumeKind')='message_draft'
      AND json_type(q.context_json,'$.draftId')='text'
      AND q.operation_id='message-draft:'||json_extract(q.context_json,'$.draftId')||':'||q.missing_fact_id
    THEN json_extract(q.context_json,'$.draftId') END END AS draft_id,
  q.blocks_worker
FROM worker_information_requests q JOIN workers w ON w.id=q.worker_id
LEFT JOIN agent_question_grants g ON g.request_id=q.id
WHERE q.dismissed=0 AND q.status IN ('open','answered')
ORDER BY COALESCE(q.resolved_at,q.created_at) DESC,q.id
)sql";

class QuestionRowReadersTest : public testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w1','Outreach','Write to recruiters',1,1);
INSERT INTO worker_information_requests(id,worker_id,question,context_json,status,created_at,resolved_at,
    operation_id,missing_fact_id,blocks_worker,dismissed) VALUES
  ('draft','w1','Which salary?','{"resumeKind":"message_draft","draftId":"d1"}','open',40,NULL,
   'message-draft:d1:salary','salary',1,0),
  ('other-op','w1','Which city?','{"resumeKind":"message_draft","draftId":"d1"}','open',30,NULL,
   'message-draft:d1:elsewhere','city',0,0),
  ('answered','w1','Start date?','not json','answered',10,50,NULL,NULL,1,0),
  ('granted','w1','Remote?','{}','open',20,NULL,NULL,NULL,2,0),
  ('hidden','w1','Gone?','{}','open',60,NULL,NULL,NULL,1,1);
INSERT INTO agent_question_grants VALUES ('granted','h1','q1',999,NULL),('other-op','h2','q2',999,'{"answer":"Oslo"}');
)sql");
    }
};

TEST_F(QuestionRowReadersTest, UpdatesCarryTheirDraftSuggestionAndUpdateTime) {
    std::vector<AgentQuestionSummary> updates = MUST(list(k_updates_query, read_question_update_row));
    ASSERT_EQ(updates.size(), 4u);
    EXPECT_EQ(records::write_text(updates[1]),
              R"({"id":"draft","workerId":"w1","workerName":"Outreach","blocksWorker":true,"question":"Which salary?",)"
              R"("status":"open","updatedAt":40,"suggestionReady":false,"draftId":"d1"})");
    // Answered: updated at its resolution time, and its context is not JSON.
    EXPECT_EQ(updates[0].id, "answered");
    EXPECT_EQ(updates[0].updated_at, 50);
    EXPECT_FALSE(updates[0].draft_id.has_value());
    // Another operation id: no draft; a grant that holds a suggestion: ready.
    EXPECT_EQ(updates[2].id, "other-op");
    EXPECT_FALSE(updates[2].draft_id.has_value());
    EXPECT_TRUE(updates[2].suggestion_ready);
    EXPECT_FALSE(updates[2].blocks_worker);
    // A grant without a suggestion: not ready; a flag of 2 blocks.
    EXPECT_EQ(updates[3].id, "granted");
    EXPECT_FALSE(updates[3].suggestion_ready);
    EXPECT_TRUE(updates[3].blocks_worker);
}

TEST_F(QuestionRowReadersTest, BadColumnsFailTheUpdates) {
    struct Replacement {
        const char* column;
        const char* expression;
    };
    struct Case {
        const char* name;
        std::vector<Replacement> replacements;
        const char* error;
    };
    const Replacement real_flag{"q.blocks_worker\n", "q.blocks_worker+0.0 AS blocks_worker\n"};
    const Replacement null_question{"q.question,", "NULL AS question,"};
    const Case cases[] = {
        {"blocking flag as real", {real_flag}, "Invalid column type Real at index: 8, name: blocks_worker"},
        {"suggestion flag as text", {{"g.suggestion_json IS NOT NULL", "'yes'"}},
         "Invalid column type Text at index: 6, name: suggestion_ready"},
        {"null question", {null_question}, "Invalid column type Null at index: 3, name: question"},
        {"question read before the blocking flag", {real_flag, null_question},
         "Invalid column type Null at index: 3, name: question"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sql = k_updates_query;
        for (const Replacement& r : c.replacements)
            sql.replace(sql.find(r.column), std::string(r.column).size(), r.expression);
        EXPECT_EQ(list(sql, read_question_update_row).error(), c.error);
    }
}

}  // namespace
}  // namespace tovik::store
