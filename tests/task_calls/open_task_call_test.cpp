// Finding the open task call of a run.

#include "task_calls/invocations/open_task_call.h"

#include "task_calls/task_call_test_support.h"

namespace tovik::task_calls {
namespace {

using testing::add_task_call;

// Tests compare one string per lookup, so a failed query shows up as its error text and cannot be
// mistaken for "none".
class OpenTaskCall : public testing::TaskCallStore {
protected:
    // The id of the open call found for the run, "none", or the error text.
    std::string open_call(std::string_view run_id) {
        auto found = find_open_task_call_for_run(db, run_id);
        // The result has two layers: the outer one tells whether the lookup worked, the inner one
        // whether a call was found. The outer one must be tested first.
        if (!found)
            return found.error();
        return *found ? (*found)->id : "none";
    }
};

TEST_F(OpenTaskCall, OnlyActivePausedAndReviewedCallsAreOpen) {
    add_task_call(db, {.id = "inv", .parent_run_id = "parent", .parent_step_run_id = "call-1",
                       .child_run_id = "child"});
    struct Case {
        const char* status;
        bool open;
    };
    for (const Case& c : {Case{"active", true}, Case{"paused", true}, Case{"needs_review", true},
                          Case{"completed", false}, Case{"continued_failed", false}, Case{"failed", false},
                          Case{"cancelled", false}}) {
        SCOPED_TRACE(c.status);
        // The update has no WHERE clause because the store holds just this one call. Its row stays
        // in place, so only the status decides whether it is found.
        sql("UPDATE task_call_invocations SET status=?1", c.status);
        std::string expected = c.open ? "inv" : "none";
        EXPECT_EQ(open_call("parent"), expected) << "as the parent";
        EXPECT_EQ(open_call("child"), expected) << "as the child";
    }
    // A run that takes part in no call gives "none" and not an error.
    EXPECT_EQ(open_call("bystander"), "none");
}

TEST_F(OpenTaskCall, TheNewestOpenCallIsTheOne) {
    add_task_call(db, {.id = "older", .parent_run_id = "parent", .parent_step_run_id = "call-1",
                       .child_run_id = "child", .status = "paused", .created_at = 10});
    add_task_call(db, {.id = "newer", .parent_run_id = "parent", .parent_step_run_id = "call-2",
                       .child_run_id = "other-child", .created_at = 20});
    // Both calls are open and share the parent, so created_at decides: 20 beats 10. The run
    // "child" belongs to the older call alone and still finds it.
    EXPECT_EQ(open_call("parent"), "newer");
    EXPECT_EQ(open_call("child"), "older");
    // Settling the newer call brings the older one back, so settled rows are left out before the
    // newest is picked.
    sql("UPDATE task_call_invocations SET status='completed' WHERE id='newer'");
    EXPECT_EQ(open_call("parent"), "older");
}

}  // namespace
}  // namespace tovik::task_calls
