// Tool processes writing to one store while others run and list: a run of 2,500 local steps
// beside two processes saving tasks one after another and a short run started from a third
// process, and saves beside two processes listing 100,000 tasks. Every call answers, none
// with a busy text, and both runs complete. A store that a previous version left in the
// rollback-journal mode is found in write-ahead-log mode after a start, with its rows.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/local_worker_rows.h"
#include "app/tool_store_fixture.h"
#include "platform/held_draw.h"
#include "store/sqlite/query.h"
#include "upgrade/upgrade_list.h"

namespace tovik::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::string k_save =
    R"({"input":{"name":"Saved beside others","purpose":"Saves while others work","scheduleType":"manual",)"
    R"("steps":[{"stepType":"create_items","label":"Make one","configJson":"{\"items\":[{\"title\":\"One\"}]}"}]}})";

// Tool calls of one command made one after another, each started when the last one ended,
// until told to stop; every call's exit code and output are kept, and the longest whole
// call (from its start to the look that found it ended).
class CallLoop {
public:
    CallLoop(InvokeFolders folders, std::filesystem::path output, std::string command, std::string arguments)
        : m_folders(std::move(folders)), m_output(std::move(output)), m_command(std::move(command)),
          m_arguments(std::move(arguments)) {}

    // Collects the call that ended and starts the next; call it often.
    void keep_going() {
        if (m_child > 0) {
            int status = 0;
            if (::waitpid(m_child, &status, WNOHANG) != m_child)
                return;
            collect(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        m_child = start_invoke(m_folders, m_command, m_arguments, m_output);
        m_started = std::chrono::steady_clock::now();
    }
    void finish() {
        if (m_child <= 0)
            return;
        collect(wait_for_exit(m_child));
        m_child = -1;
    }

    // Each call's exit code, a space and the start of its output (a list of 100,000 tasks
    // is far too long to keep), and the failures among them: a call that did not exit
    // with 0 or whose output holds a busy store's text anywhere.
    std::vector<std::string> answers;
    std::vector<std::string> failures;
    std::chrono::milliseconds longest{0};

private:
    void collect(int code) {
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - m_started));
        const std::string whole = file_text(m_output);
        std::string answer = std::to_string(code) + " " + whole.substr(0, 300);
        if (code != 0 || whole.find("is locked") != std::string::npos || whole.find("is busy") != std::string::npos)
            failures.push_back(answer);
        answers.push_back(std::move(answer));
    }
    InvokeFolders m_folders;
    std::filesystem::path m_output;
    std::string m_command;
    std::string m_arguments;
    pid_t m_child = -1;
    std::chrono::steady_clock::time_point m_started;
};

// Every call of `loop` answered with exit code 0 and no text of a busy store.
void expect_all_answered(const CallLoop& loop, const char* what) {
    EXPECT_FALSE(loop.answers.empty()) << what;
    for (const std::string& failure : loop.failures)
        ADD_FAILURE() << what << ": " << failure;
}

class WritersInTurn : public ToolStore {};

// A run of 2,500 steps, a validation run and a live run (whose advance keeps one connection
// from step to step), beside two processes saving tasks one after another and a short run
// started from a third: every call answers, none with a busy text, each save's whole call
// within one busy timeout and a margin, and both runs complete. Checkpoints go on while the
// long run commits, so its log never holds much more than its limit (a log left growing,
// behind a read that a connection held open between steps, would hold every step's pages).
TEST_F(WritersInTurn, ALongRunBesideTwoWritingLoopsAndAShortRunFromAThirdProcess) {
    const auto busy_timeout = std::chrono::seconds(5);
    const auto margin = std::chrono::seconds(4);
    const std::uintmax_t log_bound = 32u << 20;
    const auto log = m_home.path() / "app.tovik.desktop" / "tovik.sqlite-wal";
    std::vector<WorkerStepRow> long_steps = {{"create_items", R"({"items":[{"title":"A"},{"title":"B"}]})"}};
    for (int i = 1; i < 2500; ++i)
        long_steps.push_back({"limit_items", R"({"maximum":1000})"});
    ASSERT_TRUE(store().execute_batch(
        local_worker_sql("long", long_steps) +
        local_worker_sql("short",
                         {{"create_items", R"({"items":[{"title":"One"}]})"}, {"limit_items", R"({"maximum":1})"}})));

    std::size_t saved = 0;
    for (const char* command : {"run_worker", "start_live_worker"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(store().execute_batch("DELETE FROM worker_runs; UPDATE workers SET status='active'"));
        const pid_t long_run = start_invoke(folders(), command, R"({"id":"long"})", answer_file("long-run"));
        std::vector<CallLoop> savers;
        savers.emplace_back(folders(), answer_file("saves-1"), "save_worker", k_save);
        savers.emplace_back(folders(), answer_file("saves-2"), "save_worker", k_save);
        CallLoop short_run(folders(), answer_file("short-run"), command, R"({"id":"short"})");
        const auto started = Clock::now();
        bool short_started = false;
        std::uintmax_t largest_log = 0;
        int status = 0;
        while (::waitpid(long_run, &status, WNOHANG) != long_run) {
            for (CallLoop& saver : savers)
                saver.keep_going();
            // The short run starts once the long one is well under way, and runs once.
            if (!short_started && run_state(folders(), "long") == "running 1") {
                short_run.keep_going();
                short_started = true;
            }
            std::error_code missing;
            const std::uintmax_t size = std::filesystem::file_size(log, missing);
            if (!missing)
                largest_log = std::max(largest_log, size);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_LT(Clock::now() - started, std::chrono::minutes(5)) << "the long run did not end";
        }
        for (CallLoop& saver : savers)
            saver.finish();
        short_run.finish();
        std::printf("%s: %.2f s; longest saves %lld and %lld ms; largest log %ju bytes\n", command,
                    std::chrono::duration<double>(Clock::now() - started).count(),
                    static_cast<long long>(savers[0].longest.count()),
                    static_cast<long long>(savers[1].longest.count()), largest_log);

        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << file_text(answer_file("long-run")).substr(0, 500);
        EXPECT_EQ(file_text(answer_file("long-run")).find("is locked"), std::string::npos);
        EXPECT_TRUE(short_started);
        expect_all_answered(short_run, "the short run");
        for (const CallLoop& saver : savers) {
            expect_all_answered(saver, "a save");
            EXPECT_LT(saver.longest, busy_timeout + margin) << saver.longest.count() << " ms";
        }
        EXPECT_LE(largest_log, log_bound);
        EXPECT_EQ(text("SELECT group_concat(status, ' ') FROM (SELECT r.status FROM worker_runs r JOIN workers w ON "
                       "w.id=r.worker_id WHERE w.id IN ('long','short') AND r.id=(SELECT id FROM worker_runs WHERE "
                       "worker_id=w.id ORDER BY started_at DESC,id DESC LIMIT 1) ORDER BY w.id)"),
                  "completed completed");
        EXPECT_EQ(text("SELECT COUNT(*)||' '||COUNT(DISTINCT s.worker_step_id) FROM worker_step_runs s JOIN "
                       "worker_runs r ON r.id=s.worker_run_id WHERE r.worker_id='long' AND s.status='completed'"),
                  "2500 2500");
        saved += savers[0].answers.size() + savers[1].answers.size();
        EXPECT_EQ(text("SELECT CAST(count(*) AS TEXT) FROM workers WHERE name='Saved beside others'"),
                  std::to_string(saved));
    }
}

TEST_F(WritersInTurn, SavesBesideTwoProcessesListingAHundredThousandTasks) {
    ASSERT_TRUE(store().execute_batch(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 100000) "
        "INSERT INTO workers(id,name,purpose,status,created_at,updated_at) "
        "SELECT printf('listed_%06d', i), 'Listed ' || i, 'Watches', 'active', i, i FROM n"));
    std::vector<CallLoop> listers;
    listers.emplace_back(folders(), answer_file("lists-1"), "list_workers", "{}");
    listers.emplace_back(folders(), answer_file("lists-2"), "list_workers", "{}");
    CallLoop saves(folders(), answer_file("saves"), "save_worker", k_save);
    // Ten saves one after another, while both listing processes list without a pause.
    while (saves.answers.size() < 10) {
        for (CallLoop& lister : listers)
            lister.keep_going();
        saves.keep_going();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    saves.finish();
    for (CallLoop& lister : listers)
        lister.finish();
    expect_all_answered(saves, "a save");
    for (const CallLoop& lister : listers)
        expect_all_answered(lister, "a list");
    EXPECT_EQ(text("SELECT CAST(count(*) AS TEXT) FROM workers WHERE name='Saved beside others'"),
              std::to_string(saves.answers.size()));
}

// A save makes several writes, each of which draws a turn. Beside a process held inside its
// draw the first write waits out its patience and goes on unordered, and so do the save's
// other writes, without waiting again: the whole call ends within the busy timeout and a
// margin (for the save's own work on a busy machine), instead of once the timeout for
// every write, and its task is saved.
TEST_F(WritersInTurn, ASaveBesideAProcessHeldInsideItsDrawEndsWithinTheBusyTimeout) {
    const auto busy_timeout = std::chrono::seconds(5);
    const auto margin = std::chrono::seconds(5);
    for (const HeldDraw::Holder kind : {HeldDraw::Holder::keeps_it, HeldDraw::Holder::stopped}) {
        SCOPED_TRACE(kind == HeldDraw::Holder::stopped ? "a holder stopped inside its draw"
                                                       : "a holder that keeps the draw's lock");
        HeldDraw holder(m_home.path() / "app.tovik.desktop" / ".tovik.sqlite.writer-turns", kind);
        ASSERT_TRUE(holder.holds());
        const auto began = Clock::now();
        const int exit_code = invoke("save_worker", k_save);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        EXPECT_EQ(exit_code, 0) << answer();
        EXPECT_NE(answer().find("Saved beside others"), std::string::npos) << answer();
        EXPECT_LT(took, busy_timeout + margin) << "the save took " << took.count() << " ms";
    }
    EXPECT_EQ(text("SELECT CAST(count(*) AS TEXT) FROM workers WHERE name='Saved beside others'"), "2");
}

// Calls started together beside a process stopped inside its draw, with no window: each is a
// first draw of its own process, and they queue behind one another's start. The first call
// to run out of patience for the draw leaves what it learned in the queue, so the others do
// not wait it out again: every call, of one, three or ten, ends within one busy timeout and
// a margin (for ten calls' own work one after another on a busy machine), and saves its task.
TEST_F(WritersInTurn, CallsStartedTogetherBesideAProcessStoppedInItsDrawEachEndWithinOneBusyTimeout) {
    const auto busy_timeout = std::chrono::seconds(5);
    const auto margin = std::chrono::seconds(4);
    int saved = 0;
    for (const int calls : {1, 3, 10}) {
        SCOPED_TRACE(std::to_string(calls) + " calls");
        HeldDraw holder(m_home.path() / "app.tovik.desktop" / ".tovik.sqlite.writer-turns", HeldDraw::Holder::stopped);
        ASSERT_TRUE(holder.holds());
        const auto began = Clock::now();
        std::vector<pid_t> started;
        for (int n = 0; n < calls; ++n)
            started.push_back(start_invoke(folders(), "save_worker", k_save, answer_file("save-" + std::to_string(n))));
        std::vector<std::chrono::milliseconds> took(calls);
        std::vector<int> exit_codes(calls, -2);
        // Collected as each ends, so that each call's own time is measured.
        for (int ended = 0; ended < calls;) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, 0);
            const auto found = std::ranges::find(started, pid);
            if (found == started.end())
                continue;
            const auto n = found - started.begin();
            took[n] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
            exit_codes[n] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ++ended;
        }
        std::string figures;
        for (int n = 0; n < calls; ++n) {
            SCOPED_TRACE("call " + std::to_string(n));
            figures += (n ? ", " : "") + std::to_string(took[n].count()) + " ms";
            EXPECT_EQ(exit_codes[n], 0) << file_text(answer_file("save-" + std::to_string(n)));
            EXPECT_LT(took[n], busy_timeout + margin) << took[n].count() << " ms";
        }
        std::printf("%d calls beside a stopped draw: %s\n", calls, figures.c_str());
        saved += calls;
        // Once the holder has gone, a save draws in order again, and the next round begins
        // with a queue that knows of no stuck holder.
        holder.let_go();
        ASSERT_EQ(invoke("save_worker", k_save), 0) << answer();
        ++saved;
    }
    EXPECT_EQ(text("SELECT CAST(count(*) AS TEXT) FROM workers WHERE name='Saved beside others'"),
              std::to_string(saved));
}

// A tool call stopped inside its start's work (SIGSTOP, as a debugger or its user stops a
// process) holds the start-up lock for as long as it stays stopped. Calls started beside
// it, with a live run under way from a call that started before it, wait for that start
// at most their busy timeout and a moment more and then go on beside it, using the store as
// it stands: each of one or three saves and a list ends within one busy timeout and a
// margin, and the run goes on to its end with every step run once.
TEST_F(WritersInTurn, CallsBesideAProcessStoppedInsideItsStartEachEndWithinOneBusyTimeout) {
    const auto busy_timeout = std::chrono::seconds(5);
    const auto margin = std::chrono::seconds(4);
    ASSERT_TRUE(store().execute_batch(long_worker_sql("long", 1500)));
    const pid_t carrier = start_run_carrier(folders(), "long", answer_file("long"), RunReached::running_after_a_step);
    ASSERT_EQ(run_state(folders(), "long"), "running 1");
    int saved = 0;
    for (const int saves : {1, 3}) {
        SCOPED_TRACE(std::to_string(saves) + " saves and a list");
        HeldLock holder(m_home.path() / "app.tovik.desktop" / ".start-up.lock", HeldLock::Holder::stopped);
        ASSERT_TRUE(holder.holds());
        std::vector<pid_t> started;
        for (int n = 0; n < saves; ++n)
            started.push_back(start_invoke(folders(), "save_worker", k_save, answer_file("save-" + std::to_string(n))));
        started.push_back(start_invoke(folders(), "list_workers", "{}", answer_file("list")));
        for (std::size_t n = 0; n < started.size(); ++n) {
            const bool list = n + 1 == started.size();
            const auto output = answer_file(list ? "list" : "save-" + std::to_string(n));
            SCOPED_TRACE(list ? "the list" : "save " + std::to_string(n));
            // Every call started at once: the first one's wait bounds them all.
            const auto status = wait_for_end_within_or_kill(started[n], busy_timeout + margin);
            if (!status) {
                ADD_FAILURE() << "the call still waited after the busy timeout and the margin";
                continue;
            }
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << file_text(output);
            EXPECT_TRUE(file_text(output).starts_with(list ? "[" : "{")) << file_text(output);
        }
        saved += saves;
    }
    EXPECT_EQ(wait_for_exit(carrier), 0) << file_text(answer_file("long")).substr(0, 500);
    EXPECT_EQ(text("SELECT status||' '||coalesce(error_summary,'-') FROM worker_runs WHERE worker_id='long'"),
              "completed -");
    EXPECT_EQ(text("SELECT COUNT(*)||' '||SUM(s.status='completed')||' '||COUNT(DISTINCT s.worker_step_id) FROM "
                   "worker_step_runs s JOIN worker_runs r ON r.id=s.worker_run_id WHERE r.worker_id='long'"),
              "1501 1501 1501");
    EXPECT_EQ(text("SELECT CAST(count(*) AS TEXT) FROM workers WHERE name='Saved beside others'"),
              std::to_string(saved));
    // Once the holder has gone, a call takes the start as its own again.
    EXPECT_EQ(invoke("save_worker", k_save), 0) << answer();
}

// The previous version kept the store in the rollback-journal mode; the first start of this
// one switches it, rows and all, and the next calls find it so.
TEST(StoreJournalMode, AStartSwitchesAStoreOfThePreviousVersionToTheWriteAheadLog) {
    TemporaryDirectory home;
    const auto folder = home.path() / "app.tovik.desktop";
    std::filesystem::create_directories(folder);
    {
        auto db = MUST(store::open_database_at(folder / "tovik.sqlite", store::OpenMode::ReadWriteCreate));
        MUST(upgrade::migrate_database(db));
        MUST(db.execute_batch(local_worker_sql("kept", {{"create_items", R"({"items":[{"title":"One"}]})"}})));
        ASSERT_EQ(MUST(store::query_row(db, "PRAGMA journal_mode", [](const store::Row& r) { return r.text(0); })),
                  "delete");
    }
    const InvokeFolders folders{home.path(), home.path() / "state"};
    ASSERT_EQ(wait_for_exit(start_invoke(folders, "run_worker", R"({"id":"kept"})", home.path() / "answer")), 0)
        << file_text(home.path() / "answer");
    auto db = MUST(store::open_database_at(folder / "tovik.sqlite", store::OpenMode::ReadWrite));
    EXPECT_EQ(MUST(store::query_row(db, "PRAGMA journal_mode", [](const store::Row& r) { return r.text(0); })), "wal");
    EXPECT_EQ(MUST(store::query_integer(db, "SELECT count(*) FROM worker_runs WHERE worker_id='kept' AND "
                                            "status='completed'")),
              1);
}

}  // namespace
}  // namespace tovik::testing
