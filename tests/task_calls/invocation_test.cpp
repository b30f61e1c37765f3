// Loading a task call's invocation row.

#include "task_calls/invocations/invocation.h"

#include "task_calls/task_call_test_support.h"

namespace tovik::task_calls {
namespace {

using Invocation = testing::TaskCallStore;

TEST_F(Invocation, TheLoadedRowCarriesEveryField) {
    testing::add_task_call(db, {.id = "inv", .parent_run_id = "parent", .parent_step_run_id = "call-1",
                                .child_run_id = "child", .status = "needs_review"});
    auto loaded = MUST(load_task_call_invocation(db, "inv"));
    EXPECT_EQ(loaded.id, "inv");
    EXPECT_EQ(loaded.parent_run_id, "parent");
    EXPECT_EQ(loaded.parent_step_run_id, "call-1");
    EXPECT_EQ(loaded.parent_attempt, 2);
    EXPECT_EQ(loaded.parent_profile_id, "parent-profile");
    EXPECT_EQ(loaded.child_run_id, "child");
    EXPECT_EQ(loaded.child_profile_id, "child-profile");
    EXPECT_EQ(loaded.root_run_id, "parent");
    EXPECT_EQ(loaded.depth, 1);
    EXPECT_EQ(loaded.task_id, "called-task");
    EXPECT_EQ(loaded.version_id, "called-version");
    EXPECT_EQ(loaded.version_digest, "digest");
    EXPECT_EQ(loaded.status, "needs_review");
    EXPECT_EQ(loaded.failure_behavior, "pause");
}

TEST_F(Invocation, AMissingRowIsUnavailable) {
    auto loaded = load_task_call_invocation(db, "missing");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "This callable invocation is unavailable");
}

// Every status the invocation table accepts is either settled or open; a settled call takes
// no more control, so a wrong row here would let a finished call be paused or settled again.
TEST(InvocationStatus, SettledStatusesAreTheFinishedOnes) {
    struct Case {
        std::string_view status;
        bool settled;
    };
    const Case cases[] = {
        {"active", false},    {"paused", false},           {"needs_review", false},
        {"completed", true},  {"continued_failed", true},  {"failed", true},
        {"cancelled", true},  {"Completed", false},        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(is_settled_invocation_status(c.status), c.settled);
    }
}

}  // namespace
}  // namespace tovik::task_calls
