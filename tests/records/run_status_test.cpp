/*
 * Checks two string predicates on run records against tables of accepted and refused values, so a
 * change to either accepted set fails here.
 */
#include "records/runs/run_status.h"

#include <gtest/gtest.h>

namespace tovik::records {
namespace {

TEST(RunStatus, OnlyRunningAndPausedRunsAreControllable) {
    struct Case {
        std::string_view status;
        bool controllable;
    };
    // The last two rows pin exact matching: `Running` is refused although `running` is accepted,
    // and an empty status is simply not controllable.
    const Case cases[] = {
        {run_statuses::running, true},
        {run_statuses::paused, true},
        {run_statuses::waiting, false},
        {run_statuses::approval_required, false},
        {run_statuses::queued, false},
        {run_statuses::completed, false},
        {run_statuses::failed, false},
        {run_statuses::cancelled, false},
        {"Running", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(is_controllable_run_status(c.status), c.controllable);
    }
}

TEST(RunStatus, OnlyTheTwoStepTestModesAreIsolated) {
    for (std::string_view mode : {"test_step", "test_from_here"})
        EXPECT_TRUE(is_isolated_test_mode(mode)) << mode;
    // `test` is a prefix of both accepted modes and `Test_step` differs in case alone, so loose
    // matching would fail.
    for (std::string_view mode : {"live", "manual", "scheduled", "test", "Test_step", ""})
        EXPECT_FALSE(is_isolated_test_mode(mode)) << mode;
}

}  // namespace
}  // namespace tovik::records
