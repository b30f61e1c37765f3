// Tool calls beside another tool call stopped (SIGSTOP, as a debugger or its user stops a
// process) at a moment of its own start, or where it first makes the store's shared memory,
// or in the checkpoint that empties the log as it ends: in its start's draw of a writers'
// turn, in its start's turn, in the commit of its start's repair, each holding the start-up
// lock too. Every call, one alone or ten at once, ends within one busy timeout and a margin,
// with the answer what the stopped call holds allows: beside a held draw or turn saved, or
// the store's busy text where a later save's wait ended before its turn (at least one save is
// made), and the store's busy text beside a held write lock or shared memory.

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/local_worker_rows.h"
#include "app/stopped_tool_call.h"
#include "app/tool_store_fixture.h"
#include "store/sqlite/connection.h"

namespace tovik::testing {
namespace {

const std::string k_save_beside_a_stop =
    R"({"input":{"name":"Saved beside a stop","purpose":"Saves beside a stopped call","scheduleType":"manual",)"
    R"("steps":[{"stepType":"create_items","label":"Make one","configJson":"{\"items\":[{\"title\":\"One\"}]}"}]}})";

// The last line of a call's output, its error's sentence when it failed.
std::string last_line(const std::string& output) {
    std::string text = output;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

class StoppedStart : public ToolStore {};

TEST_F(StoppedStart, CallsBesideAToolCallStoppedAtEachMomentEndWithinOneBusyTimeout) {
    const auto busy_timeout = std::chrono::seconds(5);
    const auto margin = std::chrono::seconds(4);
    // What a call answers beside the stopped one: saved (a list: listed), the store's busy
    // text, or either of the two where the moment decides (below).
    enum class Answer { saved_or_listed, busy, either };
    struct Case {
        const char* moment;
        int saves;
        Answer saves_answer;
        Answer list_answer;
    } const cases[] = {
        // Past the stopped call the saves write one at a time: on a slow disk the last of
        // ten can reach the end of its wait before its turn and answer busy then, but none
        // is held by the stopped call, so the first is saved (below).
        {"start-draw", 1, Answer::either, Answer::saved_or_listed},
        {"start-draw", 3, Answer::either, Answer::saved_or_listed},
        {"start-draw", 10, Answer::either, Answer::saved_or_listed},
        {"start-turn", 10, Answer::either, Answer::saved_or_listed},
        // The write lock is held until the stopped call goes on: a save cannot be made. A
        // list reads the store as it stands, or answers busy where the sync it was stopped
        // in keeps readers out too; either way within the bound.
        {"start-commit", 10, Answer::busy, Answer::either},
        {"checkpoint", 10, Answer::busy, Answer::saved_or_listed},
        // Nobody can read the store until its shared memory is made.
        {"shared-memory", 10, Answer::busy, Answer::busy},
    };
    ASSERT_TRUE(store().execute_batch(long_worker_sql("long")));
    int saved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.moment) + ", " + std::to_string(c.saves) + " saves and a list");
        if (std::string_view(c.moment) == "start-commit") {
            // A run whose carrier was killed: the stopped call's start repairs it, and is
            // stopped in that repair's commit.
            ASSERT_TRUE(store().execute_batch("DELETE FROM worker_runs; UPDATE workers SET status='active'"));
            const pid_t carrier =
                start_run_carrier(folders(), "long", answer_file("long"), RunReached::running_after_a_step);
            ASSERT_EQ(run_state(folders(), "long"), "running 1");
            ::kill(carrier, SIGKILL);
            ASSERT_EQ(wait_for_exit(carrier), -1);
        }
        // The stopped call is the first to open the store's shared memory only when this
        // process keeps no connection open on it.
        store::close_idle_connections();
        StoppedToolCall stopped(folders(), c.moment, "save_worker", k_save_beside_a_stop, answer_file("stopped"));
        ASSERT_TRUE(stopped.stopped()) << file_text(answer_file("stopped"));
        std::vector<pid_t> started;
        int saved_beside = 0;
        for (int n = 0; n < c.saves; ++n)
            started.push_back(start_invoke(folders(), "save_worker", k_save_beside_a_stop, answer_file("save-" + std::to_string(n))));
        started.push_back(start_invoke(folders(), "list_workers", "{}", answer_file("list")));
        for (std::size_t n = 0; n < started.size(); ++n) {
            const bool list = n + 1 == started.size();
            SCOPED_TRACE(list ? "the list" : "save " + std::to_string(n));
            // Every call started at once: the first one's wait bounds them all.
            const auto status = wait_for_end_within_or_kill(started[n], busy_timeout + margin);
            if (!status) {
                ADD_FAILURE() << "the call still waited after the busy timeout and the margin: "
                              << file_text(answer_file(list ? "list" : "save-" + std::to_string(n)));
                continue;
            }
            const std::string answered = file_text(answer_file(list ? "list" : "save-" + std::to_string(n)));
            Answer expected = list ? c.list_answer : c.saves_answer;
            if (expected == Answer::either)
                expected = WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? Answer::saved_or_listed : Answer::busy;
            if (expected == Answer::busy) {
                EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << answered;
                EXPECT_EQ(last_line(answered), "database is locked") << answered;
            } else {
                EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << answered;
                EXPECT_TRUE(answered.starts_with(list ? "[" : "{")) << answered;
                saved += list ? 0 : 1;
                saved_beside += list ? 0 : 1;
            }
        }
        if (c.saves_answer == Answer::either) {
            EXPECT_GT(saved_beside, 0) << "no save was made beside the stopped call";
        }
        // Let go on, the stopped call ends its own save.
        EXPECT_EQ(stopped.go_on(), 0) << stopped.end_text() << ": " << file_text(answer_file("stopped"));
        ++saved;
    }
    EXPECT_EQ(text("SELECT CAST(count(*) AS TEXT) FROM workers WHERE name='Saved beside a stop'"),
              std::to_string(saved));
    // The killed carrier's run was repaired once, by the call stopped in that repair.
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE worker_id='long'"), "failed");
}

}  // namespace
}  // namespace tovik::testing
