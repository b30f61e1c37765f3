// Time limits fire once, after their delay, on the blocking pool, and nothing waits for
// them in the meantime.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "browser/time_limits.h"

namespace tovik::browser {
namespace {

using namespace std::chrono_literals;

TEST(TimeLimits, FireOnceAfterTheirDelayOffTheArmingThread) {
    std::mutex mutex;
    std::condition_variable fired;
    std::vector<std::string> order;
    std::thread::id arming_thread = std::this_thread::get_id();
    std::atomic<bool> other_thread{false};
    auto record = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
            other_thread = std::this_thread::get_id() != arming_thread;
            fired.notify_all();
        };
    };
    auto armed_at = std::chrono::steady_clock::now();
    arm_time_limit(150ms, record("later"));
    arm_website_action_time_limit(30, record("sooner"));
    arm_website_action_time_limit(-5, record("at once"));
    arm_time_limit(0ms, nullptr);  // an empty body is dropped
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(fired.wait_for(lock, 5s, [&] { return order.size() == 3; }));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - armed_at, 150ms);
    EXPECT_EQ(order, (std::vector<std::string>{"at once", "sooner", "later"}));
    EXPECT_TRUE(other_thread);
}

}  // namespace
}  // namespace tovik::browser
