// The task-call link of a run as the controls of a local run read it.

#include "task_calls/invocations/run_call_link.h"

#include <nlohmann/json.hpp>

#include "task_calls/task_call_test_support.h"

namespace tovik::task_calls {
namespace {

using testing::add_task_call;

class RunCallLink : public testing::TaskCallStore {
protected:
    nlohmann::json link(std::string_view run_id) { return MUST(load_run_call_link(db, run_id)); }
};

TEST_F(RunCallLink, NamesTheSideTheTasksAndTheOpenCallBeforeSettledOnes) {
    add_task_call(db, {.id = "first", .parent_run_id = "parent", .parent_step_run_id = "call-1",
                       .child_run_id = "child", .status = "completed", .created_at = 10});
    add_task_call(db, {.id = "second", .parent_run_id = "parent", .parent_step_run_id = "call-2",
                       .child_run_id = "other-child", .status = "needs_review", .created_at = 5});
    struct Case {
        const char* name;
        const char* run;
        const char* expected;
    };
    const Case cases[] = {
        {"a parent links its open call, though older", "parent",
         R"({"role":"parent","status":"needs_review","childTaskId":"w2","childRunId":"other-child","parentTaskId":"w1","parentRunId":"parent"})"},
        {"a child links the call that started it", "child",
         R"({"role":"child","status":"completed","childTaskId":"w2","childRunId":"child","parentTaskId":"w1","parentRunId":"parent"})"},
        {"a run that took part in no call", "bystander", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link(c.run), nlohmann::json::parse(c.expected));
    }
    sql("UPDATE task_call_invocations SET status='cancelled' WHERE id='second'");
    EXPECT_EQ(link("parent")["status"], "completed") << "with every call settled, the newest";
    EXPECT_EQ(link("parent")["childRunId"], "child") << "the child run of the newest call";
}

}  // namespace
}  // namespace tovik::task_calls
