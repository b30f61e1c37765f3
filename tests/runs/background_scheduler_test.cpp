// The scheduler thread: its first wait, the pause after every tick, the log line of a
// failed tick, and a stop that ends a wait at once.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runs/scheduler/background_scheduler.h"

namespace tovik::runs {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(BackgroundScheduler, WaitsFirstThenTicksWithAPauseAfterEachUntilStopped) {
    std::mutex mutex;
    std::vector<steady_clock::time_point> ticks;
    std::vector<std::string> lines;
    auto started = steady_clock::now();
    auto scheduler = MUST(BackgroundScheduler::start(
        [&]() -> Result<std::int64_t> {
            // Ticks run on the scheduler's thread while the test thread reads both vectors, so
            // every access takes the mutex.
            std::lock_guard lock(mutex);
            ticks.push_back(steady_clock::now());
            // Only the second tick fails, after it was recorded. Ticks three and four then show
            // that a failure does not end the loop.
            if (ticks.size() == 2)
                return fail("store is busy");
            return 0;
        },
        [&](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        },
        SchedulerTiming{milliseconds(200), milliseconds(50)}));
    // Waits up to about two seconds; four ticks need at least 200 + 3 × 50 = 350 ms.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(mutex);
            if (ticks.size() >= 4)
                break;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    // Stopped before the mutex is taken: a tick waiting for that mutex could not finish if stop
    // waited for it.
    scheduler->stop();
    std::lock_guard lock(mutex);
    ASSERT_GE(ticks.size(), 4u);
    EXPECT_GE(ticks[0] - started, milliseconds(200));
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GE(ticks[i] - ticks[i - 1], milliseconds(50));
    EXPECT_EQ(lines, std::vector<std::string>{"[tovik-scheduler] tick failed: store is busy"});
}

TEST(BackgroundScheduler, StoppingEndsTheWaitAtOnce) {
    std::atomic<int> ticks = 0;
    auto scheduler = MUST(BackgroundScheduler::start(
        [&]() -> Result<std::int64_t> {
            ++ticks;
            return 0;
        },
        [](std::string_view) {}, SchedulerTiming{milliseconds(60'000), milliseconds(60'000)}));
    auto before = steady_clock::now();
    scheduler->stop();
    // A second stop must be harmless.
    scheduler->stop();
    // Five seconds is far below the sixty-second wait, so passing means the wait was cut short,
    // and zero ticks means none ran on the way out.
    EXPECT_LT(steady_clock::now() - before, milliseconds(5'000));
    EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace tovik::runs
