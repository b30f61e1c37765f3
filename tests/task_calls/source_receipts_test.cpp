// Reading a value from the recorded output of one plan node of a run.

#include "task_calls/invocations/source_receipts.h"

#include "task_calls/task_call_test_support.h"

namespace tovik::task_calls {
namespace {

// Run "child" holds node "pick" with the step runs sr-a (position 1) and sr-b (position 2),
// both completed; sr-b recorded {"items":[1,2],"total":2} and declares both keys.
class SourceReceipts : public testing::CallTreeStore<workers::testing::WorkerStore> {
protected:
    void SetUp() override {
        CallTreeStore::SetUp();
        add_step_run("sr-a", "child", "st-child", 1, "completed");
        add_step_run("sr-b", "child", "st-child", 2, "completed");
        sql("UPDATE worker_step_runs SET plan_step_id='pick', worker_step_id='a1' WHERE id='sr-a'");
        sql("UPDATE worker_step_runs SET plan_step_id='pick', worker_step_id='a2', "
            "contract_json_snapshot='{\"produces\":[\"items\",\"total\"]}', "
            "output_json='{\"items\":[1,2],\"total\":2}' WHERE id='sr-b'");
        sql("UPDATE worker_runs SET plan_json_snapshot='{\"steps\":[{\"id\":\"pick\",\"workerStepIds\":[\"a1\",\"a2\"]}]}' "
            "WHERE id='child'");
    }

    // "none", the value and its step run, or the refusal.
    std::string read(std::string_view key, SourceOrder order = SourceOrder::any, std::int64_t bound = 0) {
        auto receipt = read_source_receipt(db, "child", "pick", key, order, bound);
        if (!receipt)
            return receipt.error();
        if (!*receipt)
            return "none";
        return (*receipt)->value.dump() + " from " + (*receipt)->step_run_id;
    }
};

TEST_F(SourceReceipts, TheLastStepRunOfACompletedNodeSuppliesTheValue) {
    EXPECT_EQ(read("items"), "[1,2] from sr-b");
    EXPECT_EQ(read("total"), "2 from sr-b");
    sql("UPDATE worker_step_runs SET output_json='[3]' WHERE id='sr-b'");
    EXPECT_EQ(read("items"), "[3] from sr-b");
    EXPECT_EQ(read("total"), "none");
}

TEST_F(SourceReceipts, ANodeNotFinishedOrNotRecordedGivesNothing) {
    struct Case {
        const char* name;
        const char* arrange;
    } cases[] = {
        {"first step run skipped", "UPDATE worker_step_runs SET status='skipped' WHERE id='sr-a'"},
        {"last step run running", "UPDATE worker_step_runs SET status='running' WHERE id='sr-b'"},
        {"no output recorded", "UPDATE worker_step_runs SET output_json=NULL WHERE id='sr-b'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("SAVEPOINT arrange");
        sql(c.arrange);
        EXPECT_EQ(read("items"), "none");
        sql("ROLLBACK TO arrange");
        sql("RELEASE arrange");
    }
}

TEST_F(SourceReceipts, SourcesThatDoNotMatchTheirFrozenNodeAreRefused) {
    const std::string reordered =
        "The grouped source is missing or has reordered action receipts. Review its run before continuing.";
    struct Case {
        const char* name;
        const char* arrange;
        std::string key;
        std::string expected;
    } cases[] = {
        {"membership reordered",
         "UPDATE worker_runs SET plan_json_snapshot=replace(plan_json_snapshot,'\"a1\",\"a2\"','\"a2\",\"a1\"')",
         "items", reordered},
        {"one step run missing", "DELETE FROM worker_step_runs WHERE id='sr-a'", "items", reordered},
        {"no frozen plan", "UPDATE worker_runs SET plan_json_snapshot=NULL WHERE id='child'", "items",
         "The grouped source has no frozen action membership"},
        {"undeclared key", "", "rows",
         "The frozen source contract does not declare its rows output port"},
        {"unreadable output", "UPDATE worker_step_runs SET output_json='{' WHERE id='sr-b'", "items",
         "The callable run contains unreadable recorded data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("SAVEPOINT arrange");
        if (*c.arrange)
            sql(c.arrange);
        EXPECT_EQ(read(c.key), c.expected);
        sql("ROLLBACK TO arrange");
        sql("RELEASE arrange");
    }
}

TEST_F(SourceReceipts, AnInputMustComeFromANodeBeforeTheCallingStep) {
    EXPECT_EQ(read("items", SourceOrder::before_position, 3), "[1,2] from sr-b");
    EXPECT_EQ(read("items", SourceOrder::before_position, 2),
              "Callable inputs must come from an earlier completed node in this run");
    // The order is checked before completion: a later unfinished source is refused too.
    sql("UPDATE worker_step_runs SET status='running' WHERE id='sr-b'");
    EXPECT_EQ(read("items", SourceOrder::before_position, 2),
              "Callable inputs must come from an earlier completed node in this run");
}

}  // namespace
}  // namespace tovik::task_calls
