// The developer tool waits for the work a command left running before it exits: a local
// run that start_live_worker drives on in the background ends before the tool does.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"

namespace {

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class InvokeWork : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = std::filesystem::temp_directory_path() / ("tovik-invoke-work-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home);
    }
    void TearDown() override { std::filesystem::remove_all(m_home); }

    // The tool's exit code, or -1 when a signal ended it.
    int invoke(const std::string& command, const std::string& arguments) {
        std::string line = "XDG_DATA_HOME=" + shell_quoted(m_home.string()) +
                           " XDG_STATE_HOME=" + shell_quoted((m_home / "state").string()) + " " +
                           shell_quoted(TOVIK_INVOKE_PROGRAM) + " " + shell_quoted(command) + " " +
                           shell_quoted(arguments) + " >/dev/null 2>>" + shell_quoted((m_home / "err").string()) +
                           " </dev/null";
        int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    tovik::store::Database store() {
        auto connection = tovik::store::open_database_at(m_home / "app.tovik.desktop" / "tovik.sqlite",
                                                         tovik::store::OpenMode::ReadWrite);
        EXPECT_TRUE(connection) << connection.error();
        return std::move(*connection);
    }

    std::string text(const std::string& sql) {
        auto connection = store();
        auto statement = connection.prepare(sql);
        EXPECT_TRUE(statement) << statement.error();
        auto stepped = statement->step();
        EXPECT_TRUE(stepped && *stepped) << sql;
        return stepped && *stepped ? statement->row().text(0).value_or("?") : "?";
    }

    std::filesystem::path m_home;
};

// Each call answers as soon as the run is started; the run's three local steps go on on
// the blocking pool, and the tool exits only once they are done.
TEST_F(InvokeWork, EveryLocalRunStartedThroughTheToolCompletesBeforeItExits) {
    ASSERT_EQ(invoke("list_workers", "{}"), 0);
    ASSERT_TRUE(store().execute_batch(
        "INSERT INTO workers(id,name,purpose,status,created_at,updated_at) VALUES('w1','Lister','Sort','active',1,1);"
        "INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,is_enabled,created_at,updated_at) "
        "VALUES('s1','w1',0,'create_items','Make items','{\"items\":[{\"title\":\"B\"},{\"title\":\"A\"},"
        "{\"title\":\"C\"}]}',1,1,1),"
        "('s2','w1',1,'limit_items','Keep two','{\"maximum\":2}',1,1,1),"
        "('s3','w1',2,'limit_items','Keep one','{\"maximum\":1}',1,1,1);"));
    for (int call = 1; call <= 20; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        ASSERT_EQ(invoke("start_live_worker", R"({"id":"w1"})"), 0);
        EXPECT_EQ(text("SELECT COUNT(*)||' '||SUM(status='completed') FROM worker_runs"),
                  std::to_string(call) + " " + std::to_string(call));
        EXPECT_EQ(text("SELECT group_concat(status,' ') FROM (SELECT s.status FROM worker_step_runs s JOIN worker_runs "
                       "r ON r.id=s.worker_run_id ORDER BY r.started_at DESC, r.id DESC, s.position LIMIT 3)"),
                  "completed completed completed");
    }
}

}  // namespace
