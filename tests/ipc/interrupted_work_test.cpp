// A command wrapped by answering_interruption, called through the dispatcher on the pool:
// what its work answers passes unchanged, a throw becomes the command's sentence, and an
// allocation failure still becomes the out-of-memory sentence.

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "ipc/interrupted_work.h"
#include "support/out_of_memory.h"

namespace tovik::ipc {
namespace {

constexpr const char* k_interrupted = "The check was interrupted.";

std::string call_once(const CommandWork& work) {
    CommandTable table;
    table.add("check_something", Execution::asynchronous, answering_interruption(work, k_interrupted));
    auto call = testing::make_call("workspace-shell", testing::workspace_url, "check_something", "{}");
    EXPECT_TRUE(table.dispatch_command(call.call));
    EXPECT_TRUE(call.answer->wait());
    return call.answer->describe();
}

TEST(InterruptedWork, AThrowingWorkAnswersItsSentenceAndEveryOtherEndPassesUnchanged) {
    struct Case {
        const char* name;
        std::function<Result<nlohmann::json>()> work;
        std::string answer;
    };
    const Case cases[] = {
        {"an answer", [] { return nlohmann::json{{"done", true}}; }, R"(ok:{"done":true})"},
        {"a failure it returns", []() -> Result<nlohmann::json> { return fail("The check failed."); },
         "error:The check failed."},
        {"a library's exception", []() -> Result<nlohmann::json> { throw std::runtime_error("inside"); },
         std::string("error:") + k_interrupted},
        {"a thrown value of no exception type", []() -> Result<nlohmann::json> { throw 7; },
         std::string("error:") + k_interrupted},
        {"an allocation failure", []() -> Result<nlohmann::json> { throw std::bad_alloc(); },
         std::string("error:") + k_out_of_memory_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call_once([&](const CommandArgs&, const CommandContext&) -> Result<platform::shell::AnswerBody> {
                      return TRY(c.work());
                  }),
                  c.answer);
    }
}

// The hook tests elsewhere use to make a command's work throw runs inside the wrapper, and
// once removed the work answers again.
TEST(InterruptedWork, TheTestHookThrowsInsideTheWrapperUntilRemoved) {
    const CommandWork answering = [](const CommandArgs&, const CommandContext&) -> Result<platform::shell::AnswerBody> {
        return nlohmann::json(1);
    };
    run_before_interruptible_work_for_tests([] { throw std::logic_error("made to fail"); });
    EXPECT_EQ(call_once(answering), std::string("error:") + k_interrupted);
    run_before_interruptible_work_for_tests({});
    EXPECT_EQ(call_once(answering), "ok:1");
}

}  // namespace
}  // namespace tovik::ipc
