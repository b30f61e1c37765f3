// Work handed to the main thread and waited for: the answer comes back, a deadline ends the
// wait, and a shell that is closing ends it at once, whatever the main thread did.

#include "platform/shell/main_thread_call.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/shell/headless/headless_shell.h"

namespace tovik::platform::shell {
namespace {

using namespace std::chrono_literals;

const MainThreadCallFailures k_failures{"closing", "timed out"};

TEST(MainThreadCall, AnswersWhatTheMainThreadGaveOrSaysWhyNot) {
    enum class MainSide {
        serves,              // runs what is posted
        never_serves,        // runs nothing
        closed_before,       // the shell was asked to exit before the call
        closes_while_waiting,  // runs nothing, then the shell is asked to exit
        closes_in_the_work,  // runs the work, which asks the shell to exit before answering
        runs_no_posted_tasks,  // a shell built for a tool without an event loop
    };
    struct Case {
        const char* name;
        MainSide main;
        std::chrono::milliseconds deadline;
        std::string answer;  // "ok:<text>" or "error:<text>"
        bool work_ran;
    } cases[] = {
        {"answered", MainSide::serves, 60'000ms, "ok:done", true},
        {"the deadline passes", MainSide::never_serves, 50ms, "error:timed out", false},
        {"closed before the call", MainSide::closed_before, 60'000ms, "error:closing", false},
        {"closed while waiting", MainSide::closes_while_waiting, 60'000ms, "error:closing", false},
        {"closed while working", MainSide::closes_in_the_work, 60'000ms, "error:closing", true},
        {"nothing runs what is posted", MainSide::runs_no_posted_tasks, 60'000ms, "error:closing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::HeadlessShell shell(c.main == MainSide::runs_no_posted_tasks ? headless::PostedTasks::never_run
                                                                               : headless::PostedTasks::run);
        if (c.main == MainSide::closed_before)
            shell.exit(0);
        std::atomic<bool> ran{false};
        const auto began = std::chrono::steady_clock::now();
        auto call = std::async(std::launch::async, [&] {
            return call_on_main<std::string>(
                shell, began + c.deadline,
                [&](MainThreadCompletion<std::string> done) {
                    ran = true;
                    if (c.main == MainSide::closes_in_the_work)
                        shell.exit(0);
                    done(std::string("done"));
                },
                k_failures);
        });
        if (c.main == MainSide::closes_while_waiting) {
            std::this_thread::sleep_for(50ms);
            shell.exit(0);
        }
        while (call.wait_for(1ms) != std::future_status::ready)
            if (c.main == MainSide::serves || c.main == MainSide::closes_in_the_work)
                shell.run_posted();
        Result<std::string> answer = call.get();
        EXPECT_EQ(answer ? "ok:" + *answer : "error:" + answer.error(), c.answer);
        // A closing shell, or one whose posted tasks never run, ends the wait at once, long
        // before the deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
        // Work the main thread reaches once the caller has stopped waiting does nothing.
        shell.run_posted();
        EXPECT_EQ(ran.load(), c.work_ran);
    }
}

// Work asked for on the main thread itself is done there at once: waiting for the main
// thread to run it would only wait out the deadline. An outcome the work leaves for later
// cannot come while the caller holds that thread, so the call says so at once.
TEST(MainThreadCall, OnTheMainThreadAnswersAtOnce) {
    enum class Work {
        answers,           // hands its outcome over before it returns
        answers_later,     // keeps its completion for later
        fails,             // hands over a failure of its own
    };
    struct Case {
        const char* name;
        Work work;
        std::chrono::milliseconds deadline;  // from the call; negative: passed already
        bool closed;                         // the shell was asked to exit before the call
        std::string answer;
        bool work_ran;
    } cases[] = {
        {"answered", Work::answers, 20'000ms, false, "ok:done", true},
        {"the work's own failure", Work::fails, 20'000ms, false, "error:refused", true},
        {"an outcome left for later", Work::answers_later, 20'000ms, false, "error:closing", true},
        {"the deadline passed", Work::answers, -1ms, false, "error:timed out", false},
        {"the shell is closing", Work::answers, 20'000ms, true, "error:closing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::HeadlessShell shell;
        if (c.closed)
            shell.exit(0);
        bool ran = false;
        MainThreadCompletion<std::string> kept;
        std::optional<Result<std::string>> answer;
        shell.post_to_main([&] {
            EXPECT_TRUE(shell.is_main_thread());
            answer = call_on_main<std::string>(
                shell, std::chrono::steady_clock::now() + c.deadline,
                [&](MainThreadCompletion<std::string> done) {
                    ran = true;
                    if (c.work == Work::answers)
                        done(std::string("done"));
                    else if (c.work == Work::fails)
                        done(fail("refused"));
                    else
                        kept = std::move(done);
                },
                k_failures);
        });
        const auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE(shell.is_main_thread());
        EXPECT_EQ(shell.run_posted(), 1u);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer ? "ok:" + **answer : "error:" + answer->error(), c.answer);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
        EXPECT_EQ(ran, c.work_ran);
        if (kept)
            kept(std::string("late"));  // dropped: nobody waits for it any more
    }
}

}  // namespace
}  // namespace tovik::platform::shell
