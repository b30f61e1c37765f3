// Workflow executions created or resumed by a stage run, the item a run leaves for review,
// and approvals withdrawn when a fact they relied on is revoked.

#include <gtest/gtest.h>

#include "marketing/executions/workflow_executions.h"
#include "marketing/confirmed/confirmed_facts.h"
#include "marketing/tables/marketing_store.h"
#include "store/sqlite/transaction.h"
#include "marketing_content_fixture.h"

namespace tovik::testing {
namespace {

using MarketingExecutionsTest = MarketingContentFixture;

// Every request is for worker "w1". The optional field between trigger and stage stays empty, and
// a draft is named only when a test is about a revision.
marketing::ExecutionStart start(const std::string& trigger, const std::string& stage,
                                std::optional<std::string> draft = std::nullopt) {
    return {"w1", trigger, std::nullopt, stage, std::move(draft)};
}

// Records the run's item for review in a transaction of its own, as a run's ending does.
void waiting(std::string_view execution, std::string_view worker, std::string_view run, std::string_view stage,
             const std::optional<std::string>& draft) {
    store::Database db = MUST(marketing::tables::open_database_with_foreign_keys());
    // An immediate transaction takes SQLite's write lock at the start, so waiting for another
    // writer happens here and not halfway through the changes.
    auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
    // Writes through the connection it is given, inside the caller's transaction, so nothing lasts
    // unless the commit below succeeds.
    MUST(marketing::mark_marketing_execution_waiting(db, execution, worker, run, stage, draft));
    MUST(transaction.commit());
}

// An earlier execution is continued in two situations: a manual request for the stage that is
// waiting, or a request for the next stage once the earlier one is ready to continue. A campaign
// trigger, a failed execution and a completed one each lead to a new execution.
TEST_F(MarketingExecutionsTest, AStageRunResumesOnlyTheExecutionItCanContinue) {
    struct Case {
        const char* name;
        const char* status;  // of the worker's one earlier execution
        const char* stage;
        marketing::ExecutionStart request;
        bool resumes;
    } cases[] = {
        {"same stage waiting, manual", "waiting_for_approval", "brand_brief", start("manual", "brand_brief"), true},
        {"same stage waiting, campaign", "waiting_for_approval", "brand_brief", start("campaign", "brand_brief"), false},
        {"approved brief, next stage", "ready_to_continue", "brand_brief", start("manual", "content_plan"), true},
        {"approved brief, same stage", "ready_to_continue", "brand_brief", start("manual", "brand_brief"), false},
        {"failed plan, drafts next", "failed", "content_plan", start("manual", "marketing_drafts"), false},
        {"completed", "completed", "brand_brief", start("manual", "brand_brief"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Occurrences are deleted before the executions they refer to. Emptying both tables leaves
        // one candidate to resume in each case and lets numbering begin at 1 again.
        run("DELETE FROM marketing_campaign_occurrences; DELETE FROM marketing_workflow_executions;"
            "INSERT INTO marketing_workflow_executions(id,worker_id,trigger_type,status,current_stage,started_at,"
            "created_at,updated_at) VALUES('earlier','w1','manual','" + std::string(c.status) + "','" + c.stage +
            "',1,1,1)");
        std::string id = MUST(marketing::start_or_resume_marketing_execution(c.request));
        EXPECT_EQ(id == "earlier", c.resumes);
        // Only a new execution is checked for its occurrence, because the earlier one was inserted
        // by hand without any. The brief records the requested stage and the same sequence number
        // as the row.
        if (!c.resumes) {
            EXPECT_EQ(text("SELECT status||','||sequence_number||','||brief_json FROM marketing_campaign_occurrences "
                           "WHERE workflow_execution_id='" + id + "'"),
                      "preparing,1,{\"requestedStage\":\"" + std::string(c.request.stage) + "\",\"sequenceNumber\":1}");
        }
    }
}

// Covers what links a draft to its execution: waiting stores the draft on the occurrence, and a
// later request that names the draft finds the execution through it.
TEST_F(MarketingExecutionsTest, ARevisionContinuesTheExecutionOfItsDraftAndWaitingRecordsTheDraft) {
    add_draft("d1", false);
    std::string first = MUST(marketing::start_or_resume_marketing_execution(start("campaign", "marketing_drafts")));
    // A second campaign start for the same stage makes a second execution, numbered 2, and does
    // not join the first.
    std::string second = MUST(marketing::start_or_resume_marketing_execution(start("campaign", "marketing_drafts")));
    // The inner query sorts before group_concat joins the values, so the text does not depend on
    // the order in which rows are stored.
    EXPECT_EQ(text("SELECT group_concat(sequence_number) FROM (SELECT sequence_number FROM marketing_campaign_occurrences "
                   "ORDER BY sequence_number)"),
              "1,2");
    run("INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at,workflow_execution_id) "
        "VALUES('r1','w1','running',1,'campaign',1,'" + first + "')");
    waiting(first, "w1", "r1", "marketing_drafts", std::string("d1"));
    EXPECT_EQ(text("SELECT status||','||draft_id FROM marketing_campaign_occurrences WHERE workflow_execution_id='" +
                   first + "'"),
              "waiting_for_approval,d1");
    // A cancelled execution would not be picked up by its status, so getting it back shows that
    // the link to draft d1 decides.
    run("UPDATE marketing_workflow_executions SET status='cancelled' WHERE id='" + first + "'");
    EXPECT_EQ(MUST(marketing::start_or_resume_marketing_execution(start("manual", "marketing_drafts", "d1"))), first);

    // A stage without a reviewable item, or another worker's draft, records no entity.
    add_worker("w2");
    add_draft("foreign", false, "w2");
    waiting(second, "w1", "r1", "marketing_drafts", std::string("foreign"));
    EXPECT_EQ(text("SELECT IFNULL(entity_id,'-') FROM marketing_execution_items WHERE execution_id='" + second + "'"),
              "-");
    // Takes no connection from the caller, unlike the waiting call, and stores the given message
    // with the failed status.
    MUST(marketing::fail_marketing_execution(second, "marketing_drafts", "Stopped"));
    EXPECT_EQ(text("SELECT status||','||error_message FROM marketing_workflow_executions WHERE id='" + second + "'"),
              "failed,Stopped");
}

// A citation names a fact by the part before "@". So "fact_1@v2" cites fact_1, but "fact_10" does
// not, although it begins with the same characters.
TEST_F(MarketingExecutionsTest, RevokingAFactWithdrawsOnlyTheApprovalsThatNamedIt) {
    add_worker("w2");
    // The awkward records matter most: one cites the fact twice beside a number, and must be
    // reported once; one is broken JSON, and must be passed over without failing the whole
    // withdrawal; one belongs to another worker, whose approvals must stay.
    struct Item {
        const char* id;
        const char* worker;
        const char* check;
        bool withdrawn;
    } items[] = {
        {"with-suffix", "w1", R"({"supportingFactIds":["fact_1@v2"]})", true},
        {"twice", "w1", R"({"supportingFactIds":["fact_1","fact_1@x",7]})", true},
        {"prefix-only", "w1", R"({"supportingFactIds":["fact_10"]})", false},
        {"not-json", "w1", "{", false},
        {"other-worker", "w2", R"({"supportingFactIds":["fact_1"]})", false},
    };
    for (const Item& item : items) {
        add_draft(item.id, true, item.worker);
        store::Database db = MUST(store::open_database());
        // The approval record is bound as a parameter, so its JSON needs no quoting for SQL.
        MUST(store::execute(db, "UPDATE marketing_drafts SET approval_validation_json=?2 WHERE id=?1",
                            std::string(item.id), std::string(item.check)));
    }
    store::Database db = MUST(marketing::tables::open_database_with_foreign_keys());
    std::vector<nlohmann::json> affected = MUST(marketing::confirmed::invalidate_approvals_citing_fact(db, "w1", "fact_1"));
    // Stops the test on any other size, because the next check reads both elements.
    ASSERT_EQ(affected.size(), 2u);
    nlohmann::json twice = {{"entityType", "draft"}, {"id", "twice"}, {"title", "Warm boots"}};
    // Either position is accepted, since the order of the affected approvals is not part of what
    // is tested.
    EXPECT_TRUE(affected[0] == twice || affected[1] == twice);
    for (const Item& item : items) {
        SCOPED_TRACE(item.id);
        EXPECT_EQ(text("SELECT status FROM marketing_drafts WHERE id='" + std::string(item.id) + "'"),
                  item.withdrawn ? "invalidated" : "approved");
    }
}

}  // namespace
}  // namespace tovik::testing
