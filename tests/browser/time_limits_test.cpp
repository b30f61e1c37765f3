// Time limits fire once, after their delay, on the blocking pool, and nothing waits for
// them in the meantime.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "browser/pane/time_limits.h"
#include "platform/headless_application.h"

namespace tovik::browser {
namespace {

using namespace std::chrono_literals;

TEST(TimeLimits, FireOnceAfterTheirDelayOffTheArmingThread) {
    std::mutex mutex;
    std::condition_variable fired;
    // Each body with the time it ran after arming. Two limits whose delays lie close may
    // run in either order on a busy machine, so each is judged by its own delay.
    std::map<std::string, std::chrono::steady_clock::duration> ran_after;
    std::thread::id arming_thread = std::this_thread::get_id();
    std::atomic<bool> other_thread{false};
    auto armed_at = std::chrono::steady_clock::now();
    auto record = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            EXPECT_TRUE(ran_after.emplace(name, std::chrono::steady_clock::now() - armed_at).second) << name;
            other_thread = std::this_thread::get_id() != arming_thread;
            fired.notify_all();
        };
    };
    // Made after what the bodies use, so that its end, which drops any body not yet run,
    // comes first.
    auto made = tovik::testing::make_headless_application();
    const auto app = made.application.handle();
    arm_time_limit(app, 150ms, record("later"));
    arm_website_action_time_limit(app, 30, record("sooner"));
    arm_website_action_time_limit(app, -5, record("at once"));
    arm_time_limit(app, 0ms, nullptr);  // an empty body is dropped
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(fired.wait_for(lock, 5s, [&] { return ran_after.size() == 3; }));
    }
    std::this_thread::sleep_for(50ms);  // a body run twice would show here
    std::lock_guard lock(mutex);
    ASSERT_EQ(ran_after.size(), 3u);
    EXPECT_GE(ran_after["later"], 150ms);
    EXPECT_GE(ran_after["sooner"], 30ms);
    EXPECT_LT(ran_after["at once"], ran_after["later"]);
    EXPECT_TRUE(other_thread);
}

}  // namespace
}  // namespace tovik::browser
