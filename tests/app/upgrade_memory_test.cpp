// The upgrade list when memory runs out at its end: the list widens the connection's page
// cache for its work and gives the old size back on every way out, a failure's unwinding
// among them. Each of the list's last allocations fails once in turn: the list fails or
// throws, the process goes on, and the connection always has its own cache size back.

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "app/fail_once_allocation.h"
#include "app/tool_store_fixture.h"
#include "store/sqlite/query.h"
#include "upgrade/upgrade_list.h"

namespace tovik::upgrade {
namespace {

using UpgradeUnderFailingAllocation = testing::ToolStore;

TEST_F(UpgradeUnderFailingAllocation, TheLastAllocationsFailWithoutEndingTheProcessAndTheCacheSizeComesBack) {
    store::Database db = store();
    const std::int64_t own_size = MUST(store::query_integer(db, "PRAGMA cache_size"));
    // A first run compiles the list's statements, so that the count below is that of every
    // later run.
    ASSERT_TRUE(migrate_database(db));
    tovik::testing::fail_allocation_once(UINT64_MAX);
    ASSERT_TRUE(migrate_database(db));
    const std::uint64_t total = tovik::testing::allocations_counted();
    tovik::testing::fail_allocation_once(0);
    ASSERT_GT(total, 0u);
    // The widening comes first and the giving back last: the last allocations are those of
    // the list's end, where the old size is given back.
    std::uint64_t failed = 0;
    for (std::uint64_t nth = total > 60 ? total - 60 : 1; nth <= total; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(total));
        tovik::testing::fail_allocation_once(nth);
        try {
            (void)migrate_database(db);
        } catch (const std::bad_alloc&) {
        }
        failed += tovik::testing::allocation_failed();
        tovik::testing::fail_allocation_once(0);
        EXPECT_EQ(MUST(store::query_integer(db, "PRAGMA cache_size")), own_size);
    }
    EXPECT_GT(failed, 50u) << "the runs made fewer allocations than the first counted";
    EXPECT_TRUE(migrate_database(db));
}

}  // namespace
}  // namespace tovik::upgrade
