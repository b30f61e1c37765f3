// Time limits fire once, after their delay, on the blocking pool, and nothing waits for
// them in the meantime.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    arm_pane_time_limit(app, "pane sooner", 30ms, [body = record("sooner")](const platform::shell::AppHandle&) {
        body();
        return Result<>{};
    });
    arm_pane_time_limit(app, "pane at once", -5ms, [body = record("at once")](const platform::shell::AppHandle&) {
        body();
        return Result<>{};
    });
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

// Makes the kept page writes of every pane as the scheduler's tick does; a write that meets
// the busy store again stops its pane until the next.
void write_kept(const platform::shell::AppHandle& app) {
    for (const std::string& pane : run_records::begin_writing_kept_page_writes())
        while (std::optional<run_records::KeptPageWrite> next = run_records::next_kept_page_write(pane))
            if (auto written = next->write(app); !written && written.error().is(ErrorKind::busy)) {
                run_records::stop_writing_kept_page_writes(pane, std::move(next));
                break;
            }
}

// A step's end, the failure its time limit writes, is never lost to a store another program
// holds, nor to a report of its page kept across one: it is made in the pane's order, after
// what the pane kept before it, once the store is free.
TEST(TimeLimits, AStepsEndIsMadeInItsPanesOrderOnceTheStoreIsFree) {
    struct Case {
        const char* name;
        bool report_kept;  // a report of the pane's page met the busy store before the limit
        bool store_busy;   // the store is held when the limit fires
        std::vector<std::string> made_at_once;
        std::vector<std::string> made_once_free;
    } const cases[] = {
        {"a free store", false, false, {"end"}, {"end"}},
        {"a busy store keeps the end", false, true, {}, {"end"}},
        {"a kept report is made first, then the end", true, false, {}, {"report", "end"}},
        {"both", true, true, {}, {"report", "end"}},
    };
    auto made_app = tovik::testing::make_headless_application();
    const auto app = made_app.application.handle();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pane = "pane " + std::to_string(n++);
        std::mutex mutex;
        std::vector<std::string> made;
        std::atomic<bool> busy{false};
        auto write = [&](std::string name) {
            return [&, name](const platform::shell::AppHandle&) -> Result<> {
                if (busy)
                    return fail(ErrorKind::busy, "database is locked");
                std::lock_guard lock(mutex);
                made.push_back(name);
                return {};
            };
        };
        auto made_now = [&] {
            std::lock_guard lock(mutex);
            return made;
        };
        if (c.report_kept) {
            busy = true;
            ASSERT_TRUE(run_records::write_or_keep_page_write(app, pane, "report", write("report")));
        }
        busy = c.store_busy;
        std::atomic<bool> fired{false};
        auto end = [&, end = write("end")](const platform::shell::AppHandle& later) {
            auto written = end(later);
            fired = true;
            return written;
        };
        if (c.report_kept) {
            // What the limit does when it fires, made here so that the test knows when.
            end_in_pane_order(app, pane, end);
            EXPECT_FALSE(fired);  // it waits behind the report, whatever the store does
        } else {
            arm_pane_time_limit(app, pane, 0ms, end);
            // Fired, and, on a busy store, kept.
            for (int wait = 0; wait < 1000 && !(fired && (!c.store_busy || run_records::has_kept_page_writes(pane)));
                 ++wait)
                std::this_thread::sleep_for(10ms);
            ASSERT_TRUE(fired);
        }
        EXPECT_EQ(made_now(), c.made_at_once);
        // A tick while the store is still held makes nothing and loses nothing.
        busy = true;
        write_kept(app);
        EXPECT_EQ(made_now(), c.made_at_once);
        busy = false;
        write_kept(app);
        EXPECT_EQ(made_now(), c.made_once_free);
        EXPECT_FALSE(run_records::has_kept_page_writes(pane));
    }
}

}  // namespace
}  // namespace tovik::browser
