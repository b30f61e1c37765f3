// The window's store watch when memory runs out under it: each allocation of one look of
// the watch, and of the arming of the next, fails once in turn, and a change that a tool
// commits afterwards is still reported to the pages. A watch that lost its timer would
// leave the views silently behind what other processes do.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/fail_once_allocation.h"
#include "app/watched_store_fixture.h"

namespace tovik::app {
namespace {

using namespace std::chrono_literals;

using StoreWatchUnderFailingAllocation = testing::WatchedStore;

TEST_F(StoreWatchUnderFailingAllocation, AChangeAfterAnyFailedAllocationOfALookIsStillReported) {
    // The first look has set the mark; then one second of looks is counted.
    std::this_thread::sleep_for(1500ms);
    tovik::testing::fail_allocation_once(UINT64_MAX);
    std::this_thread::sleep_for(1000ms);
    const std::uint64_t per_look = tovik::testing::allocations_counted();
    tovik::testing::fail_allocation_once(0);
    ASSERT_GT(per_look, 0u) << "the watch made no allocation in a second";
    std::uint64_t failed = 0;
    for (std::uint64_t nth = 1; nth <= per_look; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(per_look));
        tovik::testing::fail_allocation_once(nth);
        // A look, and the arming of the next, come within this while.
        std::this_thread::sleep_for(1100ms);
        failed += tovik::testing::allocation_failed();
        tovik::testing::fail_allocation_once(0);
        const std::size_t before = heard();
        ASSERT_EQ(invoke("set_tovik_setting", R"({"key":"watched","value":)" + std::to_string(nth) + "}"), 0)
            << answer();
        ASSERT_GT(heard_after(before), before) << "the change was never reported: the watch stopped";
    }
    EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace tovik::app
