// No picker opens while a run bound to the profile is live.

#include "browser/live_run_fixture.h"
#include "browser/focused/picker_state.h"

namespace tovik::browser {
namespace {

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class PickerRunGuardTest : public testing::LiveRunTest {};

TEST_F(PickerRunGuardTest, LiveRunsOfTheProfileKeepThePickerClosed) {
    constexpr const char* k_stop =
        "Stop the active run before choosing a page target. Failed steps can be repaired after the run needs attention.";
    // The first four states count as live and keep the picker closed. The last three are ended,
    // and a failed run must be among them so that its steps can be repaired.
    struct Case {
        const char* status;
        bool allowed;
    } cases[] = {{"running", false},  {"paused", false},    {"waiting", false},  {"approval_required", false},
                 {"completed", true}, {"failed", true},     {"cancelled", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        sql("UPDATE worker_runs SET status=?1", c.status);
        auto connection = connect();
        auto guard = ensure_no_active_run_for_picking(connection, profile);
        EXPECT_EQ(guard ? "allowed" : guard.error(), c.allowed ? "allowed" : k_stop);
        // Allowed in every one of the states, since only runs of the asked profile count.
        EXPECT_TRUE(ensure_no_active_run_for_picking(connection, "profile_other"));
    }
}

}  // namespace
}  // namespace tovik::browser
