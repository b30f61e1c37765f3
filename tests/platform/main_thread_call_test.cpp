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

}  // namespace
}  // namespace tovik::platform::shell
