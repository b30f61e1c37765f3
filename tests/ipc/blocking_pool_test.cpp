// The blocking pool's work belongs to the application that handed it over: the
// application's end waits for the task under way and for what it holds, work that would
// run after the end never runs, and a task waiting for the main thread gives up instead of
// holding the end until its deadline.

#include "ipc/blocking_pool.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/headless_application.h"
#include "platform/shell/main_thread_call.h"

namespace tovik::ipc {
namespace {

using namespace std::chrono_literals;
using platform::shell::AppHandle;

TEST(BlockingPool, TheEndOfAnApplicationWaitsForItsTaskUnderWayAndWhatItHolds) {
    auto made = tovik::testing::make_headless_application();
    auto held = std::make_shared<int>(0);
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    run_blocking(made.application.handle(), [held, &started, &finished] {
        started = true;
        std::this_thread::sleep_for(200ms);
        finished = true;
    });
    while (!started)
        std::this_thread::sleep_for(1ms);
    made.application.end();
    EXPECT_TRUE(finished);
    EXPECT_EQ(held.use_count(), 1) << "the task let go of what it held before the end returned";
}

TEST(BlockingPool, WorkOfAnEndedApplicationNeverRunsAndLetsGoAtTheEnd) {
    using HandOver = std::function<void(const AppHandle&, std::move_only_function<void()>)>;
    struct Case {
        const char* name;
        HandOver hand_over;
        bool before_the_end;
    };
    const Case cases[] = {
        {"a delay armed before the end",
         [](const AppHandle& app, std::move_only_function<void()> task) {
             run_blocking_after(app, 100ms, std::move(task));
         },
         true},
        {"a task handed over after the end",
         [](const AppHandle& app, std::move_only_function<void()> task) { run_blocking(app, std::move(task)); },
         false},
        {"a delay armed after the end",
         [](const AppHandle& app, std::move_only_function<void()> task) {
             run_blocking_after(app, 0ms, std::move(task));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = tovik::testing::make_headless_application();
        const AppHandle app = made.application.handle();
        auto held = std::make_shared<int>(0);
        auto ran = std::make_shared<std::atomic<bool>>(false);
        auto task = [held, ran] { *ran = true; };
        if (c.before_the_end)
            c.hand_over(app, task);
        made.application.end();
        if (!c.before_the_end)
            c.hand_over(app, task);
        EXPECT_EQ(held.use_count(), 2) << "only the test's own copy in `task` and `held` are left";
        std::this_thread::sleep_for(250ms);
        wait_until_blocking_pool_idle();
        EXPECT_FALSE(*ran);
    }
}

TEST(BlockingPool, ATaskWaitingForTheMainThreadGivesUpWhenItsApplicationEnds) {
    auto made = tovik::testing::make_headless_application();
    const AppHandle app = made.application.handle();
    std::atomic<bool> waiting{false};
    std::promise<Result<int>> outcome;
    auto answered = outcome.get_future();
    // Nothing runs the shell's posted work here, so only the end can stop the wait.
    run_blocking(app, [app, &waiting, &outcome] {
        waiting = true;
        outcome.set_value(platform::shell::call_on_main<int>(
            app.shell(), std::chrono::steady_clock::now() + 60s,
            [](platform::shell::MainThreadCompletion<int> done) { done(1); }, {"closing", "timed out"}));
    });
    while (!waiting)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    made.application.end();
    ASSERT_EQ(answered.wait_for(0s), std::future_status::ready) << "the end waited for the task";
    Result<int> result = answered.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "closing");
}

}  // namespace
}  // namespace tovik::ipc
