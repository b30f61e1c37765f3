/*
 * Checks the command table from outside: the tests add small handlers under names, dispatch calls
 * built by the harness and compare the one answer caught, written as "ok:<json>" or
 * "error:<text>". Between them they cover which names are taken, how arguments are read, which
 * thread runs the work, how written text passes through, and what a handler that fails by an
 * exception answers. Work for the pool may still be running when the dispatch returns, so the
 * tests wait for an answer before they judge its content. Handlers often capture a test's locals
 * by reference, which is a second reason to wait: the locals must outlive the work.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/call_harness.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "platform/fresh_process.h"
#include "platform/limited_child.h"

namespace tovik::ipc {
namespace {

using testing::make_call;

using testing::workspace_url;

// TRY leaves the function with the error when the argument cannot be read, so the object is built
// only from a good string: {"id":"w1"} comes back as it was, while {"id":7} ends at the first line
// with the text about the wrong type.
Result<nlohmann::json> echo_id(const CommandArgs& args, const CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    return nlohmann::json{{"id", id}};
}

TEST(CommandTable, MatchesNamesWholeAndExactly) {
    CommandTable table;
    table.add("list_tags", Execution::synchronous,
              [](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> {
                  return nlohmann::json::array();
              });
    // A null body stands for a call that brings no arguments; this handler looks at none.
    auto exact = make_call("workspace-shell", workspace_url, "list_tags", nullptr);
    EXPECT_TRUE(table.dispatch_command(exact.call));
    // Synchronous work runs on the pool, so a true dispatch means only that the call was taken.
    // Without the wait the answer could still read "none".
    ASSERT_TRUE(exact.answer->wait());
    EXPECT_EQ(exact.answer->describe(), "ok:[]");
    // Near misses of the one name present: another case, a trailing space, a byte too few, and
    // lengths of 39 and 5 bytes, outside the 9 to 38 a name may have.
    for (const std::string& name : std::vector<std::string>{"List_tags", "list_tags ", "list_tag", std::string(39, 'a'), "short"}) {
        SCOPED_TRACE(name);
        auto call = make_call("workspace-shell", workspace_url, name, nullptr);
        // A name that is not found gives false and leaves the call unanswered, so "none" is looked
        // for at once; waiting here would last the full minute.
        EXPECT_FALSE(table.dispatch_command(call.call));
        EXPECT_EQ(call.answer->describe(), "none");
    }
}

// A table built with a mistake in it answers the mistake; the command a repeated name was
// first added with stays in force, whichever form the second add took.
TEST(CommandTable, NamesOutsideTheRulesAreRefusedAndReported) {
    // The text is captured by value, so the handler does not depend on the argument that made it.
    // Its answer tells which of two adds is in force: "first" or "second".
    auto answering = [](std::string text) {
        return [text](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> { return text; };
    };
    // `add` makes one mistake on a table that already holds `list_tags`; `mistake` is the exact
    // text the check must then give.
    struct Case {
        const char* name;
        std::function<void(CommandTable&)> add;
        const char* mistake;
    };
    const Case cases[] = {
        {"eight bytes", [&](CommandTable& t) { t.add("get_tags", Execution::synchronous, answering("x")); },
         "The command name `get_tags` is not 9 to 38 bytes long."},
        {"39 bytes",
         [&](CommandTable& t) { t.add(std::string(39, 'a'), Execution::synchronous, answering("x")); },
         "The command name `aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa` is not 9 to 38 bytes long."},
        {"upper case", [&](CommandTable& t) { t.add("List_tags", Execution::synchronous, answering("x")); },
         "The command name `List_tags` is not snake_case."},
        {"a hyphen", [&](CommandTable& t) { t.add("list-tags", Execution::synchronous, answering("x")); },
         "The command name `list-tags` is not snake_case."},
        {"twice", [&](CommandTable& t) { t.add("list_tags", Execution::asynchronous, answering("second")); },
         "The command `list_tags` is added twice."},
        {"twice, unanswered on success",
         [&](CommandTable& t) { t.add_unanswered_on_success("list_tags", answering("second")); },
         "The command `list_tags` is added twice."},
        {"twice, with an error form",
         [&](CommandTable& t) {
             // The error form is there to complete the call: this add is refused for its repeated
             // name, so the first handler keeps answering.
             t.add_with_error_form("list_tags", Execution::asynchronous, answering("second"),
                                   [](const std::string&) { return platform::shell::AnswerBody(); });
         },
         "The command `list_tags` is added twice."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandTable table;
        table.add("list_tags", Execution::synchronous, answering("first"));
        // Passing here shows that the failure seen below comes from the case's own add.
        ASSERT_TRUE(table.check());
        c.add(table);
        // A later mistake does not hide the first one.
        table.add("x", Execution::synchronous, answering("x"));
        auto checked = table.check();
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.mistake);
        // A refused add leaves no name behind, neither the case's nor the one-byte "x".
        EXPECT_EQ(table.names(), std::vector<std::string>{"list_tags"});
        // Two of the repeated adds ask for asynchronous execution; finding synchronous here shows
        // that they replaced neither the handler nor the way it runs.
        EXPECT_EQ(table.execution_of("list_tags"), Execution::synchronous);
        auto call = make_call("workspace-shell", workspace_url, "list_tags", nullptr);
        // A recorded mistake does not stop the table from serving the commands it holds.
        EXPECT_TRUE(table.dispatch_command(call.call));
        ASSERT_TRUE(call.answer->wait());
        EXPECT_EQ(call.answer->describe(), R"(ok:"first")");
    }
}

TEST(CommandTable, ReadsArgumentsWithTheCommandsTexts) {
    CommandTable table;
    table.add("delete_worker", Execution::synchronous, echo_id);
    // At 37 bytes this name is one short of the longest allowed. Its arguments are read in turn,
    // so a call with both of them wrong would report `id` alone.
    table.add("set_ai_provider_configuration_enabled", Execution::synchronous,
              [](const CommandArgs& args, const CommandContext&) -> Result<nlohmann::json> {
                  auto id = TRY(args.required<std::string>("id"));
                  auto enabled = TRY(args.required<bool>("enabled"));
                  return nlohmann::json{{"id", id}, {"enabled", enabled}};
              });
    // Answers only whether a value was there. An absent key and an explicit null both count as no
    // value, so {"description":null} gives false for both, but a value of the wrong type is still
    // an error.
    table.add("create_project", Execution::synchronous,
              [](const CommandArgs& args, const CommandContext&) -> Result<nlohmann::json> {
                  auto status = TRY(args.optional<std::string>("status"));
                  auto description = TRY(args.optional<std::string>("description"));
                  return nlohmann::json{{"status", status.has_value()}, {"description", description.has_value()}};
              });
    struct Case {
        const char* command;
        const char* body;
        const char* expected;
    };
    // For a required argument a missing key and a null have different texts, and a null body reads
    // like an empty object. Expected objects have their keys sorted, as nlohmann::json writes
    // them: "enabled" comes before "id" although the handler names "id" first.
    const Case cases[] = {
        {"delete_worker", R"({"id":"w1"})", R"(ok:{"id":"w1"})"},
        {"delete_worker", R"({"id":7})", "error:invalid args `id` for command `delete_worker`: invalid type: integer `7`, expected a string"},
        {"delete_worker", "{}", "error:invalid args `id` for command `delete_worker`: command delete_worker missing required key id"},
        {"delete_worker", nullptr, "error:invalid args `id` for command `delete_worker`: command delete_worker missing required key id"},
        {"delete_worker", R"({"id":null})", "error:invalid args `id` for command `delete_worker`: invalid type: null, expected a string"},
        {"set_ai_provider_configuration_enabled", R"({"id":"p","enabled":"true"})",
         "error:invalid args `enabled` for command `set_ai_provider_configuration_enabled`: invalid type: string \"true\", expected a boolean"},
        {"set_ai_provider_configuration_enabled", R"({"id":"p","enabled":false})", R"(ok:{"enabled":false,"id":"p"})"},
        {"create_project", R"({"description":null})", R"(ok:{"description":false,"status":false})"},
        {"create_project", R"({"status":1})", "error:invalid args `status` for command `create_project`: invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body ? c.body : "null");
        auto call = make_call("workspace-shell", workspace_url, c.command, c.body);
        EXPECT_TRUE(table.dispatch_command(call.call));
        ASSERT_TRUE(call.answer->wait());
        EXPECT_EQ(call.answer->describe(), c.expected);
    }

    // A raw payload has no keys to look up, and the error says so instead of calling the key
    // missing.
    auto raw = make_call("workspace-shell", workspace_url, "delete_worker",
                         platform::shell::InvokeBody::from_raw({0x7b}));
    EXPECT_TRUE(table.dispatch_command(raw.call));
    ASSERT_TRUE(raw.answer->wait());
    EXPECT_EQ(raw.answer->describe(),
              "error:invalid args `id` for command `delete_worker`: command delete_worker expected a value "
              "for key id but the IPC call used a bytes payload");
}

TEST(CommandTable, AsynchronousCommandsAnswerLaterFromThePool) {
    CommandTable table;
    std::promise<void> release;
    // A shared future can be copied into the handler, which keeps its own copy; a plain
    // std::future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ran_on_caller_thread = false;
    auto caller = std::this_thread::get_id();
    table.add("slow_command", Execution::asynchronous,
              [&, released](const CommandArgs& args, const CommandContext&) -> Result<nlohmann::json> {
                  // Noted before the wait, on whichever thread runs the work. The flag is atomic
                  // because the test reads it from its own thread.
                  ran_on_caller_thread = std::this_thread::get_id() == caller;
                  released.wait();
                  return echo_id(args, {});
              });
    auto call = make_call("workspace-shell", workspace_url, "slow_command", R"({"id":"a"})");
    EXPECT_TRUE(table.dispatch_command(call.call));
    EXPECT_EQ(call.answer->describe(), "none");  // dispatch returned before the work ended
    // Must come before the wait for the answer: the handler is blocked until then, and the wait
    // would run out its minute.
    release.set_value();
    ASSERT_TRUE(call.answer->wait());
    EXPECT_EQ(call.answer->describe(), R"(ok:{"id":"a"})");
    EXPECT_FALSE(ran_on_caller_thread);
}

// A command that touches the windows runs on the calling (main) thread before the dispatch
// returns; every other runs on the pool, so that the main thread never waits for the
// store: synchronous ones one at a time in the order of their calls, asynchronous ones side
// by side.
TEST(CommandTable, CommandsRunWhereTheirExecutionSays) {
    // The last three fields are what must be observed for the execution: whether the work stayed
    // on the calling thread, whether the answer was there when the dispatch returned, and whether
    // the calls kept apart.
    struct Case {
        const char* name;
        Execution execution;
        bool on_caller_thread;
        bool answered_at_dispatch;
        bool one_at_a_time;
    } cases[] = {
        {"main thread", Execution::main_thread, true, true, true},
        {"synchronous", Execution::synchronous, false, false, true},
        {"asynchronous", Execution::asynchronous, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandTable table;
        std::mutex mutex;
        std::condition_variable changed;
        // `running`, `most_at_once` and `started` are guarded by `mutex`. `off_caller_thread` is
        // set outside it and is therefore atomic.
        int running = 0;
        int most_at_once = 0;
        std::vector<std::string> started;
        std::atomic<bool> off_caller_thread = false;
        const auto caller = std::this_thread::get_id();
        // Work off the calling thread waits until every call is dispatched and looked at, so
        // that none can have answered before the test looks, however slow the machine.
        std::promise<void> all_dispatched;
        const std::shared_future<void> dispatched = all_dispatched.get_future().share();
        table.add("ordered_command", c.execution,
                  [&](const CommandArgs& args, const CommandContext&) -> Result<nlohmann::json> {
                      // Only work on another thread may wait here. On the calling thread the wait
                      // would never end, since that same thread releases it after the loop of
                      // dispatches.
                      if (std::this_thread::get_id() != caller) {
                          off_caller_thread = true;
                          dispatched.wait();
                      }
                      auto id = TRY(args.required<std::string>("id"));
                      std::unique_lock lock(mutex);
                      started.push_back(id);
                      // Keeps the highest overlap seen. Three calls side by side count 1, 2, 3 and
                      // leave 3; calls run one at a time go back to 0 in between and leave 1.
                      most_at_once = std::max(most_at_once, ++running);
                      // Wakes the calls already waiting to meet. They wait on `most_at_once`,
                      // which never falls, and not on `running`, which drops as soon as one of
                      // them leaves. The time limit turns a pool that cannot run three at once
                      // into a failed check instead of a hang.
                      changed.notify_all();
                      if (c.one_at_a_time) {
                          // Long enough for a next call to overlap, were it let.
                          lock.unlock();
                          // Slept without the lock: holding it would keep a second call from being
                          // counted and so hide the very overlap looked for.
                          std::this_thread::sleep_for(std::chrono::milliseconds(20));
                          lock.lock();
                      } else {
                          // Side by side, the three calls meet here.
                          changed.wait_for(lock, std::chrono::seconds(30), [&] { return most_at_once == 3; });
                      }
                      --running;
                      return nlohmann::json{{"id", id}};
                  });
        std::vector<testing::TestCall> calls;
        for (const char* id : {"a", "b", "c"}) {
            calls.push_back(make_call("workspace-shell", workspace_url, "ordered_command",
                                      (std::string(R"({"id":")") + id + R"("})").c_str()));
            EXPECT_TRUE(table.dispatch_command(calls.back().call));
            // Looked at without waiting. Pool work is still held back by `dispatched`, so "none"
            // is certain there, while main-thread work has already answered.
            EXPECT_EQ(calls.back().answer->describe() != "none", c.answered_at_dispatch);
        }
        all_dispatched.set_value();
        for (auto& call : calls)
            ASSERT_TRUE(call.answer->wait());
        EXPECT_EQ(calls[1].answer->describe(), R"(ok:{"id":"b"})");
        EXPECT_EQ(!off_caller_thread, c.on_caller_thread);
        EXPECT_EQ(most_at_once == 1, c.one_at_a_time);
        // Calls that run side by side may start in any order, so the order is checked only for the
        // others.
        if (c.one_at_a_time) {
            EXPECT_EQ(started, (std::vector<std::string>{"a", "b", "c"}));
        }
    }
}

// A text answer keeps its writer's key order, where a value answer is written sorted.
TEST(CommandTable, WrittenAnswersPassThroughUnchanged) {
    CommandTable table;
    // The keys are deliberately out of alphabetical order: read into a JSON value and written
    // again, the object would begin with "id" and "plan" would hold "steps" before "title".
    const std::string written = R"({"workerId":"w1","id":"v1","plan":{"title":"T","steps":[]}})";
    // Returning an AnswerBody made from text, not a JSON value, is what keeps the text as written,
    // on both kinds of execution below.
    auto answer_written = [&](const CommandArgs&, const CommandContext&) -> Result<platform::shell::AnswerBody> {
        return platform::shell::AnswerBody::from_text(written);
    };
    table.add("begin_plan_edit", Execution::synchronous, answer_written);
    table.add("create_local_backup", Execution::asynchronous, answer_written);
    table.add("list_tags_sorted", Execution::synchronous,
              [](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> {
                  // The counterpart: parsing puts the keys into a sorted map, so the order of the
                  // source text is lost before the answer is written.
                  return nlohmann::json::parse(R"({"workerId":"w1","id":"v1"})");
              });
    for (const char* command : {"begin_plan_edit", "create_local_backup"}) {
        SCOPED_TRACE(command);
        auto call = make_call("workspace-shell", workspace_url, command, nullptr);
        EXPECT_TRUE(table.dispatch_command(call.call));
        ASSERT_TRUE(call.answer->wait());
        EXPECT_EQ(call.answer->describe(), "ok:" + written);
        EXPECT_EQ(call.answer->value()["plan"]["title"], "T");
    }
    auto sorted = make_call("workspace-shell", workspace_url, "list_tags_sorted", nullptr);
    EXPECT_TRUE(table.dispatch_command(sorted.call));
    ASSERT_TRUE(sorted.answer->wait());
    EXPECT_EQ(sorted.answer->describe(), R"(ok:{"id":"v1","workerId":"w1"})");
}

// A command that runs out of memory, wherever it runs, answers a sentence, and the process
// goes on answering: here in a process whose memory may grow by 256 MiB at most (a fresh
// run of this test program, so that no pool thread of this one is missing in it), a
// command asks for a gigabyte.
TEST(CommandTable, ACommandOutOfMemoryAnswersASentenceAndTheProcessGoesOn) {
    if (tovik::testing::k_built_with_thread_sanitizer)
        GTEST_SKIP() << tovik::testing::k_address_limit_absent_reason;
    // In this style the child starts the program anew and runs this test again up to its own
    // EXPECT_EXIT, so the style must be set first and the code before it must bear being repeated.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected =
        "error:There was not enough memory to finish this request. Close other programs and try again.\nok:1\n";
    // The memory limit and the exit happen in the child, so each execution starts with a fresh
    // process and this one keeps its memory.
    for (Execution execution : {Execution::main_thread, Execution::synchronous, Execution::asynchronous}) {
        SCOPED_TRACE(static_cast<int>(execution));
        EXPECT_EXIT(
            {
                tovik::testing::limit_address_space(256 * 1024 * 1024);
                CommandTable table;
                table.add("greedy_command", execution,
                          [](const CommandArgs& args, const CommandContext&) -> Result<nlohmann::json> {
                              const bool greedy = TRY(args.required<bool>("greedy"));
                              // 1 << 30 is 1,073,741,824 bytes, four times the growth allowed, so
                              // building the string throws before the handler can answer. The
                              // modest call builds one byte and answers its size, the "ok:1"
                              // expected.
                              std::string held(greedy ? std::size_t{1} << 30 : 1, 'x');
                              return nlohmann::json(held.size());
                          });
                std::string seen;
                for (const char* body : {R"({"greedy":true})", R"({"greedy":false})"}) {
                    auto call = make_call("workspace-shell", workspace_url, "greedy_command", body);
                    table.dispatch_command(call.call);
                    // The result need not be checked: an unanswered call describes itself as
                    // "none", which makes `seen` differ from `expected` and the child exit with 1.
                    call.answer->wait();
                    seen += call.answer->describe() + "\n";
                }
                std::fprintf(stderr, "%s", seen.c_str());
                std::exit(seen == expected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A work that ends by an exception no wrapper caught, wherever it runs, answers the
// sentence, and the process goes on answering the next call of the same command.
TEST(CommandTable, AWorkEndedByAnUnexpectedExceptionAnswersASentenceAndTheNextCallIsAnswered) {
    const std::string sentence = std::string("error:") + k_unexpected_end_text;
    for (Execution execution : {Execution::main_thread, Execution::synchronous, Execution::asynchronous}) {
        // Each pair of execution and store use gets its own table, nine in all, since a call's
        // place in the order may depend on both.
        for (StoreUse store_use : {StoreUse::reads, StoreUse::writes, StoreUse::none}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(execution)) + " " +
                         std::to_string(static_cast<int>(store_use)));
            CommandTable table;
            table.add(
                "throwing_command", execution,
                [](const CommandArgs& args, const CommandContext&) -> Result<nlohmann::json> {
                    // The argument picks the ending: an exception derived from std::exception, a
                    // thrown int that a handler for std::exception would not match, or a plain
                    // answer.
                    const std::string how = TRY(args.required<std::string>("how"));
                    if (how == "library")
                        throw std::runtime_error("a library's own failure");
                    if (how == "anything")
                        throw 7;
                    return nlohmann::json(how);
                },
                store_use);
            for (const char* how : {"library", "anything"}) {
                auto failing = make_call("workspace-shell", workspace_url, "throwing_command",
                                         (std::string(R"({"how":")") + how + R"("})").c_str());
                ASSERT_TRUE(table.dispatch_command(failing.call));
                ASSERT_TRUE(failing.answer->wait());
                // The same sentence for both endings: the text carried by the exception does not
                // reach the page.
                EXPECT_EQ(failing.answer->describe(), sentence) << how;
            }
            // Same table and command after two failures. Had a failed call kept its turn, a call
            // that waits for its turn would stay unanswered and the wait would return false.
            auto next = make_call("workspace-shell", workspace_url, "throwing_command", R"({"how":"fine"})");
            ASSERT_TRUE(table.dispatch_command(next.call));
            ASSERT_TRUE(next.answer->wait());
            EXPECT_EQ(next.answer->describe(), R"(ok:"fine")");
        }
    }
}

}  // namespace
}  // namespace tovik::ipc
