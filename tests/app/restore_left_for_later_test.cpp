// A restore recorded while a tool carries a long run waits for that run's process to leave
// the store. Meanwhile it changes nothing else: beside the tool, beside a window started
// meanwhile and beside an agent server, calls that read, write and use a question tool each
// work at once on the current data, say nothing of a restore, and write no notice again
// (the first look that found the restore blocked wrote it once); only an agent's answer,
// which the restore would erase, is refused. Once the tool has gone,
// the next start, finding nobody inside the store, restores. Every process is a real one
// of the program, on an X server of the test's own for the window.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/question_sharing.h"
#include "app/agent_server_process.h"
#include "app/desktop_program.h"
#include "app/invoke_process.h"
#include "app/local_worker_rows.h"
#include "app/xvfb_server.h"
#include "data_safety/pending_restore.h"
#include "platform/test_environment.h"
#include "store/replacement/recorded_restore.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string k_window_opened_line = "[startup] webview window label=workspace-shell\n";
enum class Beside { a_tool_carrying_a_run, a_window, an_agent_server };

class RestoreLeftForLater : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_display.display().empty()) << "Xvfb did not start";
        m_environment.set("XDG_DATA_HOME", folders().data_home.string());
        m_environment.set("XDG_STATE_HOME", folders().state_home.string());
        ASSERT_EQ(invoke("list_workers"), 0) << answer();
    }

    InvokeFolders folders() const { return {m_home.path() / "data", m_home.path() / "state"}; }
    fs::path data_dir() const { return folders().data_home / "app.tovik.desktop"; }

    int invoke(const std::string& command, const std::optional<std::string>& arguments = std::nullopt) {
        return wait_for_exit(start_invoke(folders(), command, arguments, m_home.path() / "answer"));
    }
    std::string answer() const { return file_text(m_home.path() / "answer"); }

    store::Database store() {
        return MUST(store::open_database_at(data_dir() / "tovik.sqlite", store::OpenMode::ReadWrite));
    }
    std::string text(const std::string& sql) {
        auto connection = store();
        auto row = MUST(store::query_row(connection, sql, [](const store::Row& r) { return r.text(0); }));
        return row.value_or("(no row)");
    }

    void share_a_question() {
        auto connection = store();
        share_a_question_with_agents(connection, data_dir());
    }

    XvfbServer m_display;
    TemporaryDirectory m_home;
    ScopedEnvironment m_environment;
};

struct TimedCall {
    int exit_code = -1;
    Clock::duration took{};
};

// Runs `call`, which answers an exit code, and how long it took, printed for the record.
template <class Call>
TimedCall timed(const std::string& name, Call call) {
    const auto began = Clock::now();
    TimedCall timed{call(), {}};
    timed.took = Clock::now() - began;
    std::printf("%s: %.3f s\n", name.c_str(), std::chrono::duration<double>(timed.took).count());
    std::fflush(stdout);
    return timed;
}

TEST_F(RestoreLeftForLater, EveryProcessBesideItGoesOnWithTheCurrentDataUntilNobodyIsInside) {
    // Less than the 3 s a start waits for the processes inside the store before it leaves a
    // restore for later, and several times what a call costs here: a read or a question
    // tool takes a few tens of milliseconds, a write up to about a second while the run's
    // own transactions come and go on a loaded machine.
    constexpr auto k_a_moment = std::chrono::milliseconds(2500);
    ASSERT_NO_FATAL_FAILURE(share_a_question());
    ASSERT_TRUE(store().execute_batch(long_worker_sql("long", 1000)));
    ASSERT_EQ(invoke("create_local_backup", "{}"), 0) << answer();
    const auto id_at = answer().find("\"id\":\"") + 6;
    const std::string backup = answer().substr(id_at, answer().find('"', id_at) - id_at);
    ASSERT_TRUE(backup.starts_with("backup-")) << answer();
    // What the current data holds and the backup does not.
    ASSERT_TRUE(store().execute_batch("INSERT INTO workers(id,name,purpose,status,created_at,updated_at) "
                                      "VALUES('later','After the backup','Sort','active',1,1);"));

    const pid_t carrier = start_run_carrier(folders(), "long", m_home.path() / "carrier", RunReached::running);
    // The tool's process ends with the test however the test ends.
    struct Ended {
        pid_t pid;
        ~Ended() {
            ::kill(pid, SIGKILL);
            (void)wait_for_exit(pid);
        }
    } carrier_ends{carrier};
    ASSERT_EQ(run_state(folders(), "long").substr(0, 7), "running");
    ASSERT_EQ(invoke("request_local_restore", R"({"id":")" + backup + "\"}"), 0) << answer();
    EXPECT_EQ(answer(), nlohmann::json(data_safety::restore_after_others_text).dump() + "\n");
    EXPECT_EQ(store::recorded_restore(data_dir()), store::RecordedRestore::left_for_later);
    EXPECT_EQ(file_text(data_dir() / "recovery-notice.txt"), data_safety::restore_deferred_notice);
    // The person has read the notice; nothing writes it again while the restore waits.
    fs::remove(data_dir() / "recovery-notice.txt");

    const struct {
        const char* name;
        Beside beside;
    } cases[] = {
        {"beside a tool carrying a run", Beside::a_tool_carrying_a_run},
        {"beside a window", Beside::a_window},
        {"beside an agent server", Beside::an_agent_server},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<DesktopProgram> window;
        if (c.beside == Beside::a_window) {
            const auto start = timed(std::string(c.name) + ", the window's start", [&] {
                window.emplace(m_home.path(), m_display.display());
                return window->wait_for_any({k_window_opened_line}) == k_window_opened_line ? 0 : 1;
            });
            ASSERT_EQ(start.exit_code, 0) << window->err();
            // The window says nothing of a restore. (A start slowed past a second on a
            // loaded machine shows its waiting notice, which is no word of the restore.)
            EXPECT_EQ(window->err().find("restor"), std::string::npos) << window->err();
        }
        std::optional<AgentServer> agent;
        if (c.beside == Beside::an_agent_server) {
            agent.emplace(folders());
            ASSERT_TRUE(agent->initialize());
        }

        const auto read = timed(std::string(c.name) + ", a read", [&] { return invoke("list_workers"); });
        EXPECT_EQ(read.exit_code, 0) << answer();
        EXPECT_LT(read.took, k_a_moment);
        EXPECT_TRUE(answer().starts_with("[")) << answer();
        EXPECT_NE(answer().find("\"After the backup\""), std::string::npos) << answer();

        const std::string key = std::string("written ") + c.name;
        const auto write = timed(std::string(c.name) + ", a write", [&] {
            return invoke("set_tovik_setting", R"({"key":")" + key + R"(","value":true})");
        });
        EXPECT_EQ(write.exit_code, 0) << answer();
        EXPECT_EQ(answer(), "null\n");
        EXPECT_LT(write.took, k_a_moment);
        EXPECT_EQ(text("SELECT value_json FROM app_settings WHERE key='" + key + "'"), "true");

        std::string asked;
        const auto question = timed(std::string(c.name) + ", a question tool", [&] {
            if (agent) {
                asked = agent->read_shared_question();
                return 0;
            }
            AgentServer fresh(folders());
            if (!fresh.initialize())
                return 1;
            asked = fresh.read_shared_question();
            return 0;
        });
        EXPECT_EQ(question.exit_code, 0) << "the agent server did not answer the handshake";
        EXPECT_LT(question.took, k_a_moment);
        EXPECT_TRUE(asked.starts_with(R"({"id":2,"jsonrpc":"2.0","result":)")) << asked;
        EXPECT_NE(asked.find("Which city?"), std::string::npos) << asked;
        EXPECT_EQ(asked.find("isError"), std::string::npos) << asked;

        EXPECT_EQ(run_state(folders(), "long").substr(0, 7), "running") << "the run ended before the calls did";
        EXPECT_TRUE(fs::exists(data_dir() / "pending-restore.json"));
        EXPECT_FALSE(fs::exists(data_dir() / "recovery-notice.txt"));
        if (window) {
            EXPECT_EQ(window->err().find("restor"), std::string::npos) << window->err();
            EXPECT_EQ(window->stop(), 0);
        }
    }

    // An answer from an agent would be erased by the restore: it is refused while the
    // restore waits, and nothing of it is stored.
    {
        AgentServer agent(folders());
        ASSERT_TRUE(agent.initialize());
        const std::string suggested = agent.suggest_answer("Lisbon");
        EXPECT_NE(suggested.find(std::string(agents::restoring_text)), std::string::npos) << suggested;
        EXPECT_NE(suggested.find("\"isError\":true"), std::string::npos) << suggested;
        EXPECT_EQ(text("SELECT COALESCE(suggestion_json,'none') FROM agent_question_grants WHERE request_id='q1'"),
                  "none");
    }

    // The tool's process ends; the next start finds nobody inside and restores.
    ::kill(carrier, SIGKILL);
    ASSERT_EQ(::waitpid(carrier, nullptr, 0), carrier);
    ASSERT_EQ(invoke("list_workers"), 0) << answer();
    EXPECT_TRUE(answer().starts_with("[")) << answer();
    EXPECT_EQ(answer().find("\"After the backup\""), std::string::npos) << answer();
    EXPECT_FALSE(fs::exists(data_dir() / "pending-restore.json"));
    EXPECT_FALSE(fs::exists(data_dir() / store::restore_left_for_later_file));
    EXPECT_TRUE(file_text(data_dir() / "recovery-notice.txt").starts_with("Backup restored and verified."));
}

}  // namespace
}  // namespace tovik::testing
