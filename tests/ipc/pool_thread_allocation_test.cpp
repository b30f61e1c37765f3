// The pool's threads when an allocation fails under them: tasks and delays handed over from
// the test's thread and from pool threads, with every allocation from the hand-overs until
// the pool is idle failing once in turn. The process goes on (an exception out of a pool
// thread's loop would end it), every task runs or is dropped, and the pool serves the
// tasks handed over next on every line.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "app/fail_once_allocation.h"
#include "ipc/blocking_pool.h"

namespace tovik::ipc {
namespace {

using namespace std::chrono_literals;

// Counts the tasks handed over that have not yet run or been dropped: each holds a share of
// the count, which goes however the task ends.
class Outstanding {
public:
    std::shared_ptr<void> share() {
        {
            std::lock_guard lock(m_mutex);
            ++m_count;
        }
        return std::shared_ptr<void>(nullptr, [this](void*) {
            std::lock_guard lock(m_mutex);
            if (--m_count == 0)
                m_none.notify_all();
        });
    }

    // Waits until every task has run or been dropped, or ends the program when that does
    // not come within a while: a task lost without being dropped would hold the test.
    void wait_for_none(std::uint64_t nth) {
        std::unique_lock lock(m_mutex);
        if (!m_none.wait_for(lock, 30s, [this] { return m_count == 0; })) {
            std::fprintf(stderr, "A task was never run nor dropped with allocation %llu failed.\n",
                         static_cast<unsigned long long>(nth));
            std::_Exit(1);
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_none;
    int m_count = 0;
};

// Hands `task` over, and counts a hand-over that fails for want of memory as a task dropped.
template <class HandOver>
void hand_over(HandOver&& hand) {
    try {
        hand();
    } catch (const std::bad_alloc&) {
    }
}

TEST(PoolThreadsUnderFailingAllocation, ThePoolGoesOnServingEveryLine) {
    const platform::shell::AppHandle none;
    std::uint64_t failed = 0;
    for (std::uint64_t nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        Outstanding outstanding;
        std::atomic<int> ran = 0;  // what ran; a failure may drop any of it
        tovik::testing::fail_allocation_once(nth);
        for (int i = 0; i < 3; ++i) {
            hand_over([&] { run_blocking_after(none, 1ms, [&ran, held = outstanding.share()] { ++ran; }); });
            // A task on a pool thread hands a delay and a task over in its turn, as an advance
            // or an answer does.
            hand_over([&] {
                run_blocking(none, [&, held = outstanding.share()] {
                    ++ran;
                    hand_over([&] { run_blocking_after(none, 1ms, [&ran, held = outstanding.share()] { ++ran; }); });
                    hand_over([&] { run_blocking_in_order(none, [&ran, held = outstanding.share()] { ++ran; }); });
                });
            });
        }
        outstanding.wait_for_none(nth);
        wait_until_blocking_pool_idle();
        const bool failure_met = tovik::testing::allocation_failed();
        tovik::testing::fail_allocation_once(0);

        // Every line serves the tasks handed over next.
        Outstanding next;
        std::atomic<int> served = 0;
        for (StoreLine line : {StoreLine::store, StoreLine::store_free, StoreLine::in_order_reads})
            run_blocking(none, [&served, held = next.share()] { ++served; }, line);
        run_blocking_in_order(none, [&served, held = next.share()] { ++served; });
        run_blocking_in_order(none, [&served, held = next.share()] { ++served; }, StoreLine::store_free);
        run_blocking_after(none, 1ms, [&served, held = next.share()] { ++served; });
        next.wait_for_none(nth);
        EXPECT_EQ(served.load(), 6);
        if (!failure_met)
            break;
        ++failed;
    }
    EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace tovik::ipc
