// The store at its edges, met by tool processes: the write-ahead log that another program's
// long read made grow comes back within its limit once that read has ended, and once no
// process of the program runs the store file alone holds every save; a tool call's whole
// wait for a store that another program or a stopped process holds stays within its busy
// timeout, however many calls queue behind it, and so does an agent server's call; a call
// at its open-files limit stores or says which file it could not open.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/agent_server_process.h"
#include "app/local_worker_rows.h"
#include "app/tool_store_fixture.h"
#include "store/foreign_store_lock.h"
#include "store/stopped_holder.h"

namespace tovik::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::string k_save =
    R"({"input":{"name":"Saved at the edge","purpose":"Saves beside others","scheduleType":"manual",)"
    R"("steps":[{"stepType":"create_items","label":"Make one","configJson":"{\"items\":[{\"title\":\"One\"}]}"}]}})";

// A whole wait "within the busy timeout" is checked with room for a loaded machine: the
// faults measured before came to twice the timeout.
constexpr auto k_within_busy_timeout = std::chrono::seconds(7);
// The same for the agent server, whose busy timeout is 2 s: two of them would pass it.
constexpr auto k_agent_within_busy_timeout = std::chrono::milliseconds(3500);

class StoreEdges : public ToolStore {
protected:
    std::filesystem::path store_path() const { return m_home.path() / "app.tovik.desktop" / "tovik.sqlite"; }
    std::uintmax_t log_size() const {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(store_path().string() + "-wal", error);
        return error ? 0 : size;
    }
    static constexpr std::uintmax_t k_limit = 16u << 20;
};

// A reader of another program holds its snapshot while a long run commits, and ends while
// the run goes on: the log, grown past its limit meanwhile, is back within it a few seconds
// later, beside the process still carrying the run. So it is for a validation run and for a
// live run, whose advance keeps one connection from step to step: that connection holds no
// read open between its steps. Once that process and a last save's have ended, the log is
// gone or within its limit, and a copy of the store file alone holds each run's end and
// every save (three made beside each reader, one after each run), and is whole.
TEST_F(StoreEdges, TheLogComesBackWithinItsLimitAndTheStoreFileAloneHoldsTheLastSave) {
    struct Carrier {
        const char* command;
        const char* worker;
    } const carriers[] = {{"run_worker", "validated"}, {"start_live_worker", "live"}};
    std::vector<WorkerStepRow> steps = {{"create_items", R"({"items":[{"title":"A"},{"title":"B"}]})"}};
    for (int i = 1; i < 6000; ++i)
        steps.push_back({"limit_items", R"({"maximum":1000})"});
    for (const Carrier& c : carriers)
        ASSERT_TRUE(store().execute_batch(local_worker_sql(c.worker, steps)));
    store::close_idle_connections();

    for (const Carrier& c : carriers) {
        SCOPED_TRACE(c.command);
        std::optional<SnapshotReader> reader;
        reader.emplace(store_path(), m_home.path());
        for (int wait = 0; wait < 500 && !reader->reads(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(reader->reads());
        const pid_t carrier = start_invoke(folders(), c.command, R"({"id":")" + std::string(c.worker) + R"("})",
                                          answer_file("long-run"));
        std::optional<int> carrier_end;
        auto carrier_runs = [&] {
            int status = 0;
            if (!carrier_end && ::waitpid(carrier, &status, WNOHANG) == carrier)
                carrier_end = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return !carrier_end;
        };
        const auto started = Clock::now();
        while (log_size() <= 2 * k_limit && carrier_runs() && Clock::now() - started < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(log_size(), 2 * k_limit) << "the run did not grow the log beside the reader";
        // Saves of other calls beside the reader and the run all complete.
        std::string beside_the_reader = k_save;
        beside_the_reader.replace(beside_the_reader.find("Saved at the edge"), 17, "Saved beside a reader");
        for (int n = 0; n < 3; ++n)
            ASSERT_EQ(invoke("save_worker", beside_the_reader), 0) << answer();
        reader.reset();

        const auto reader_ended = Clock::now();
        while (log_size() > k_limit && carrier_runs() && Clock::now() - reader_ended < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_LE(log_size(), k_limit) << "bytes in the log 5 s after the reader ended";
        EXPECT_TRUE(carrier_runs()) << "the run ended before the log was seen within its limit";
        if (!carrier_end)
            carrier_end = wait_for_exit(carrier);
        ASSERT_EQ(*carrier_end, 0) << file_text(answer_file("long-run")).substr(0, 500);

        ASSERT_EQ(invoke("save_worker", k_save), 0) << answer();
        EXPECT_LE(log_size(), k_limit);
    }
    const auto copy = m_home.path() / "copy.sqlite";
    std::filesystem::copy_file(store_path(), copy);
    auto copied = MUST(store::Database::open_with_flags(copy, SQLITE_OPEN_READONLY));
    EXPECT_EQ(MUST(store::query_integer(copied, "SELECT count(*) FROM workers WHERE name='Saved at the edge'")), 2);
    EXPECT_EQ(MUST(store::query_integer(copied, "SELECT count(*) FROM worker_runs WHERE status='completed'")), 2);
    EXPECT_EQ(MUST(store::query_integer(copied, "SELECT count(*) FROM worker_step_runs WHERE status='completed'")),
              12000);
    EXPECT_EQ(MUST(store::query_integer(copied, "SELECT count(*) FROM workers WHERE name='Saved beside a reader'")), 6);
    EXPECT_EQ(MUST(store::query_row(copied, "PRAGMA integrity_check", [](const store::Row& row) { return row.text(0); })),
              "ok");
}

// Saves started a little apart while another program holds the store's write lock all
// along: each ends, refused with the store's busy text, within its own busy timeout, though
// each start takes the start-up lock in turn and each waits for the turn of the one before.
TEST_F(StoreEdges, SavesQueuedBesideAnotherProgramsLockEachEndWithinTheirBusyTimeout) {
    LockHolder holder(store_path(), m_home.path(), std::chrono::seconds(9));
    for (int wait = 0; wait < 500 && !holder.settled(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(holder.holds());
    struct Call {
        pid_t pid;
        Clock::time_point started;
    };
    std::vector<Call> calls;
    for (int n = 0; n < 3; ++n) {
        calls.push_back({start_invoke(folders(), "save_worker", k_save, answer_file("save-" + std::to_string(n))),
                         Clock::now()});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (std::size_t n = 0; n < calls.size(); ++n) {
        SCOPED_TRACE("save " + std::to_string(n));
        EXPECT_NE(wait_for_exit(calls[n].pid), 0);
        EXPECT_LT(Clock::now() - calls[n].started, k_within_busy_timeout);
        EXPECT_EQ(file_text(answer_file("save-" + std::to_string(n))), "database is locked\n");
        EXPECT_TRUE(holder.running()) << "the lock was let go before the save ended";
    }
}

// A process of the program that was stopped while it held the writers' turn and the write
// lock: a save beside it is refused within its busy timeout, not after the turn's patience
// and then the timeout again.
TEST_F(StoreEdges, ASaveBesideAStoppedHolderEndsWithinItsBusyTimeout) {
    StoppedHolder holder(store_path());
    ASSERT_TRUE(holder.holds());
    const auto started = Clock::now();
    EXPECT_NE(invoke("save_worker", k_save), 0) << answer();
    EXPECT_LT(Clock::now() - started, k_within_busy_timeout);
}

// The agent server's one call that stores (an agent's answer to a shared question) while
// another program holds the store's write lock all along: it waits about the server's busy
// timeout in all, not once for each of its writes, and answers that Tovik is busy; nothing
// of the answer is stored.
TEST_F(StoreEdges, AnAgentServersCallBesideAnotherProgramsLockAnswersBusyWithinItsBusyTimeout) {
    {
        auto connection = store();
        share_a_question_with_agents(connection, store_path().parent_path());
    }
    AgentServer agent(folders());
    ASSERT_TRUE(agent.initialize());
    LockHolder holder(store_path(), m_home.path(), std::chrono::seconds(6));
    for (int wait = 0; wait < 500 && !holder.settled(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(holder.holds());
    const auto started = Clock::now();
    const std::string answered = agent.suggest_answer("Lisbon");
    const auto took = Clock::now() - started;
    EXPECT_TRUE(holder.running()) << "the lock was let go before the call ended";
    EXPECT_EQ(answered, R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":")" + std::string(agents::busy_text) +
                            R"(","type":"text"}],"isError":true}})");
    std::printf("the agent server's call took %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, k_agent_within_busy_timeout)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(text("SELECT COALESCE(suggestion_json,'none') FROM agent_question_grants WHERE request_id='q1'"),
              "none");
}

// A call at each open-files limit from one where the program can hardly start to one where
// it has room to spare, so that some limit falls at each of its opens (its locks, the store,
// the log, the writers' queue): each ends, never by a signal and never waiting on, and
// either stores its setting or stores nothing and says which file it could not open. A call
// that could not open the queue's files writes without its turn, as the queue goes on
// whenever its files cannot be used. The store stays whole and the next call stores.
TEST_F(StoreEdges, ACallAtItsOpenFilesLimitStoresOrSaysWhichFileItCouldNotOpen) {
    auto stored = [&] { return text("SELECT value_json FROM app_settings WHERE key='view'"); };
    const std::string store_file = store_path().string();
    auto says_what_it_could_not_open = [&](std::string said) {
        if (said.ends_with('\n'))
            said.pop_back();
        return (said.starts_with("Could not open ") && said.ends_with(": Too many open files")) ||
               said == "unable to open database file: " + store_file;
    };
    std::string table;
    bool any_wrong = false;
    int answered = 0;
    for (unsigned limit = 4; limit <= 24; ++limit) {
        const std::string value = std::to_string(limit);
        const std::string before = stored();
        const pid_t call =
            start_invoke(folders(), "set_tovik_setting", R"({"key":"view","value":")" + value + R"("})",
                         answer_file("limited"), "/dev/null", std::nullopt, limit);
        int status = 0;
        const auto started = Clock::now();
        while (::waitpid(call, &status, WNOHANG) == 0 && Clock::now() - started < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string ended;
        if (::waitpid(call, &status, WNOHANG) == 0) {
            ::kill(call, SIGKILL);
            ::waitpid(call, &status, 0);
            ended = "still running after 30 s";
        } else if (WIFSIGNALED(status)) {
            ended = "ended by signal " + std::to_string(WTERMSIG(status));
        }
        const std::string said = file_text(answer_file("limited"));
        const std::string after = stored();
        const bool stored_it = WIFEXITED(status) && WEXITSTATUS(status) == 0 && after == "\"" + value + "\"";
        const bool refused = WIFEXITED(status) && WEXITSTATUS(status) == 1 && says_what_it_could_not_open(said) &&
                             after == before;
        const bool wrong = !ended.empty() || (!stored_it && !refused);
        any_wrong = any_wrong || wrong;
        answered += stored_it ? 1 : 0;
        table += std::to_string(limit) + " files: " + (stored_it ? "stored" : ended.empty() ? said : ended) +
                 (wrong ? " (wrong: stored " + after + ")" : "") + "\n";
    }
    std::printf("%s", table.c_str());
    EXPECT_FALSE(any_wrong) << table;
    EXPECT_GT(answered, 0) << "no limit left the call room to store";
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    ASSERT_EQ(invoke("set_tovik_setting", R"({"key":"view","value":"after"})"), 0) << answer();
    EXPECT_EQ(stored(), "\"after\"");
}

}  // namespace
}  // namespace tovik::testing
