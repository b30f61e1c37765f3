// The developer tool as a process of its own: a command that only reads the store answers
// while another connection holds the store's write lock, whether the tool runs beside an
// instance or starts the store as its owner; a call beside a window's upgrade waits for
// the window's start to end; and "-" reads the arguments from standard input, where
// arguments larger than a command line may carry fit.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/tool_store_fixture.h"
#include "data_safety/instance_lock.h"
#include "platform/file_lock.h"
#include "runs/advance/run_end_notes.h"
#include "store/sqlite/transaction.h"
#include "upgrade/upgrade_list.h"
#include "support/base64.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

class InvokeStoreUse : public ToolStore {
protected:
    void SetUp() override {
        ToolStore::SetUp();
        ASSERT_TRUE(store().execute_batch(
            "INSERT INTO workers(id,name,purpose,status,created_at,updated_at) "
            "VALUES('w1','Lister','Sort','active',1,1)"));
    }
};

// A call that only reads takes no write lock for the start's repairs, so it answers while
// another connection holds the write lock, neither waiting the store's 5 s nor answering
// "database is locked".
TEST_F(InvokeStoreUse, ACommandThatOnlyReadsAnswersWhileAnotherConnectionHoldsTheWriteLock) {
    struct Case {
        const char* name;
        bool beside_an_instance;
    } const cases[] = {
        {"beside a running instance", true},
        {"starting the store as its owner", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<platform::FileLock> instance;
        if (c.beside_an_instance)
            instance.emplace(MUST(data_safety::acquire_single_instance_lock()));
        auto writer = store();
        auto held = MUST(store::Transaction::begin(writer, store::TransactionKind::Immediate));
        if (invoke("list_workers", "{}") != 0) {
            ADD_FAILURE() << answer();
            continue;
        }
        EXPECT_EQ(nlohmann::json::parse(answer()).at(0).at("id"), "w1") << answer();
    }
}

// A call that prepares the store as its owner removes the notes left for the repair of runs
// that now stand ended, or are no longer in the store, whether it writes or only reads (a
// read or a write beside another connection's write lock, which leaves the repairs for
// later, too), as a window's start does: nobody would read them.
TEST_F(InvokeStoreUse, ACallRemovesTheRunEndNotesOfRunsThatStandEnded) {
    const fs::path data_dir = m_home.path() / "app.tovik.desktop";
    struct Call {
        const char* name;
        const char* command;
        const char* arguments;
        bool beside_a_writer;
    } const calls[] = {
        {"a read", "list_workers", "{}", false},
        {"a task's history", "list_worker_run_history", R"({"workerId":"w1"})", false},
        {"a write", "set_tovik_setting", R"({"key":"notes","value":"v"})", false},
        {"a read beside a writer", "list_workers", "{}", true},
        {"a write beside a writer", "set_tovik_setting", R"({"key":"notes","value":"w"})", true},
    };
    const char* const ended[] = {"completed", "cancelled", "failed"};
    ASSERT_TRUE(store().execute_batch(
        "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,created_at) VALUES "
        "('completed','w1','completed',1,'manual','live',1),('cancelled','w1','cancelled',1,'manual','live',1),"
        "('failed','w1','failed',1,'manual','live',1)"));
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        for (const char* run : ended)
            ASSERT_TRUE(runs::leave_run_end_note(data_dir, run, "database or disk is full"));
        ASSERT_TRUE(runs::leave_run_end_note(data_dir, "run_gone", "database or disk is full"));
        {
            std::optional<store::Database> writer;
            std::optional<store::Transaction> held;
            if (c.beside_a_writer) {
                writer.emplace(store());
                held.emplace(MUST(store::Transaction::begin(*writer, store::TransactionKind::Immediate)));
            }
            const int code = invoke(c.command, c.arguments);
            if (!c.beside_a_writer) {
                EXPECT_EQ(code, 0) << answer();
            }
        }
        std::string left;
        for (const std::string& run : runs::run_end_note_ids(data_dir))
            left += run + " ";
        EXPECT_EQ(left, "");
    }
}

// A command that never opens the store skips its preparation and repairs, so a lock
// another process holds on the store, even one that keeps readers out, neither delays it
// by the store's 5 s nor fails it with "database is locked": the preferences, the log,
// the step catalogues, the store's path and a schedule's preview.
TEST_F(InvokeStoreUse, ACommandThatNeverOpensTheStoreAnswersWhileAnotherProcessHoldsTheStoreExclusively) {
    struct Call {
        const char* command;
        const char* arguments;
        const char* answer_start;
    } const calls[] = {
        {"save_preference", R"({"key":"theme","value":"dark"})", "null\n"},
        {"get_preference", R"({"key":"theme"})", "\"dark\"\n"},
        {"debug_log", R"({"message":"hello"})", "[Brindlecove] hello\nnull\n"},
        {"list_task_capabilities", "{}", "["},
        {"list_plan_step_types", "{}", "["},
        {"get_tovik_system_info", "{}", "{"},
        {"preview_worker_schedule", R"({"scheduleType":"hourly","scheduleConfig":"{}"})", "["},
    };
    for (bool beside_an_instance : {false, true}) {
        SCOPED_TRACE(beside_an_instance ? "beside a running instance" : "with no instance");
        std::optional<platform::FileLock> instance;
        if (beside_an_instance)
            instance.emplace(MUST(data_safety::acquire_single_instance_lock()));
        auto holder = store();
        auto held = MUST(store::Transaction::begin(holder, store::TransactionKind::Exclusive));
        ASSERT_TRUE(holder.execute("UPDATE workers SET updated_at = 2"));
        for (const Call& call : calls) {
            SCOPED_TRACE(call.command);
            EXPECT_EQ(invoke(call.command, call.arguments), 0) << answer();
            EXPECT_TRUE(answer().starts_with(call.answer_start)) << answer();
        }
    }
}

// The window upgrades a store of an older version before it opens, in one transaction that
// holds the store's write lock for as long as the upgrade lasts (minutes, on a large
// store). A call beside it starts no upgrade of its own: it waits for the window's start to
// end, longer than the store's 5 s wait, and answers.
TEST_F(InvokeStoreUse, ACallBesideAWindowsLongUpgradeWaitsForTheWindowsStartAndAnswers) {
    struct Call {
        const char* command;
        const char* arguments;
        const char* answer_start;
    } const calls[] = {
        {"list_workers", "{}", R"([{"id":"w1",)"},
        {"set_worker_status", R"({"id":"w1","status":"paused"})", R"({"id":"w1",)"},
    };
    // The window's start, played by this process: its mark, its instance lock and an upgrade
    // whose transaction stays open for 7 s.
    auto window_start = MUST(data_safety::mark_window_start());
    auto instance = MUST(data_safety::acquire_single_instance_lock());
    auto connection = store();
    ASSERT_TRUE(connection.execute_batch("PRAGMA user_version = 0"));
    std::atomic<bool> upgrading = false;
    Result<> upgraded;
    std::thread upgrade([&] {
        upgraded = upgrade::migrate_database(connection, [&](std::string_view) {
            if (upgrading || connection.is_autocommit())
                return;
            upgrading = true;
            std::this_thread::sleep_for(std::chrono::seconds(7));
        });
        window_start.release();
    });
    while (!upgrading)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<pid_t> started;
    for (const Call& call : calls)
        started.push_back(start_invoke(folders(), call.command, call.arguments, answer_file(call.command)));
    for (std::size_t i = 0; i < started.size(); ++i) {
        SCOPED_TRACE(calls[i].command);
        EXPECT_EQ(wait_for_exit(started[i]), 0);
        const std::string answer = file_text(answer_file(calls[i].command));
        EXPECT_TRUE(answer.starts_with(calls[i].answer_start)) << answer;
    }
    upgrade.join();
    EXPECT_TRUE(upgraded) << upgraded.error();
}

// A command line carries at most 128 KiB in one argument; a résumé of 300 KB comes in
// through standard input, and a text there that is no JSON is refused as an argument is.
TEST_F(InvokeStoreUse, ADashReadsTheArgumentsFromStandardInput) {
    const std::string resume(300'000, 'r');
    const nlohmann::json arguments = {{"input",
                                       {{"originalFilename", "cv.txt"},
                                        {"mimeType", "text/plain"},
                                        {"dataBase64", support::encode_base64(resume)}}}};
    struct Case {
        const char* name;
        std::string input;
        int exit_code;
        std::string answer_start;
    } const cases[] = {
        {"a large résumé", arguments.dump(), 0, R"({"id":"candidate-profile_)"},
        {"no JSON", "{\"input\":", 2, "The arguments are not valid JSON: EOF while parsing a value at line 1 column 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = m_home.path() / "input.json";
        std::ofstream(input, std::ios::binary) << c.input;
        EXPECT_EQ(invoke("import_candidate_profile", "-", input), c.exit_code) << answer();
        EXPECT_TRUE(answer().starts_with(c.answer_start)) << answer();
    }
    auto connection = store();
    EXPECT_EQ(MUST(store::query_integer(connection, "SELECT COALESCE(SUM(byte_size),0) FROM candidate_profiles")),
              300'000);
}

}  // namespace
}  // namespace tovik::testing
