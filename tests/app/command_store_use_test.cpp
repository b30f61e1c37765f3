// The command table says which commands only read the store; a tool then runs them without
// taking the store's write lock. Every command it marks so is called here, through the
// dispatcher, while another connection holds that lock: a command that wrote, or began a
// write transaction, would meet the lock and answer the store's busy failure.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/command_registry.h"
#include "app/program_services.h"
#include "app/setup.h"
#include "ipc/command_table.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/transaction.h"

namespace tovik::app {
namespace {

// A data folder of the test's, and calls through a headless application, as tovik-invoke
// makes them.
class CommandStoreUse : public ::testing::Test {
protected:
    CommandStoreUse() {
        m_environment.set("XDG_DATA_HOME", m_folder.path().string());
        m_environment.set("XDG_STATE_HOME", (m_folder.path() / "state").string());
    }

    platform::shell::headless::HeadlessShell& start_application() {
        ApplicationParts parts;
        auto backend = std::make_unique<platform::shell::headless::HeadlessShell>();
        auto* headless = backend.get();
        parts.backend = std::move(backend);
        parts.link_opener = std::make_unique<platform::shell::headless::RecordingLinkOpener>();
        parts.clipboard = std::make_unique<platform::shell::headless::MemoryClipboard>();
        m_application.emplace(MUST(build_application(std::move(parts), start_program_services(), {})));
        return *headless;
    }

    testing::TemporaryDirectory m_folder;
    testing::ScopedEnvironment m_environment;
    std::optional<platform::shell::Application> m_application;
};

TEST_F(CommandStoreUse, EveryCommandMarkedAsReadingAnswersWhileAnotherConnectionHoldsTheWriteLock) {
    ASSERT_TRUE(initialize_database());
    auto writer = MUST(store::open_database());
    ASSERT_TRUE(writer.execute_batch(
        "INSERT INTO workers(id,name,purpose,status,created_at,updated_at) VALUES('w1','Lister','Sort','active',1,1);"
        "INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,is_enabled,created_at,updated_at) "
        "VALUES('s1','w1',0,'create_items','Make items','{\"items\":[{\"title\":\"A\"}]}',1,1,1);"
        "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,created_at) "
        "VALUES('r1','w1','completed',1,'manual','live',1)"));
    platform::shell::headless::HeadlessShell* headless = &start_application();
    const ipc::CommandTable& table = command_table(start_program_services());
    store::set_busy_timeout_for_tests(std::chrono::milliseconds(50));
    auto held = MUST(store::Transaction::begin(writer, store::TransactionKind::Immediate));

    // No arguments, the arguments most commands take, naming the rows above, and those of
    // the pages and the look-ups by key.
    const char* const argument_sets[] = {
        "{}",
        R"({"id":"w1","workerId":"w1","runId":"r1","taskId":"w1","limit":10,"status":"active"})",
        R"({"workerId":"w1","resultId":"res1","queueId":"q1","queueItemId":"q1","query":{},"key":"theme",)"
        R"("requestId":"req1","packageId":"pk1","draftVersionId":"d1","trialWorkerId":"w1","profileId":"p1"})",
    };
    int reading = 0;
    for (const std::string& name : table.names()) {
        if (table.store_use_of(name) != ipc::StoreUse::reads)
            continue;
        ++reading;
        for (const char* arguments : argument_sets) {
            SCOPED_TRACE(name + " " + arguments);
            auto answer = headless->invoke("workspace-shell", "tovik://localhost/index.html", name,
                                           MUST(platform::shell::InvokeBody::from_json_text(arguments)));
            ASSERT_TRUE(answer.wait_for(std::chrono::minutes(1)));
            const std::string text = answer.value().dump();
            EXPECT_EQ(text.find("database is locked"), std::string::npos) << text;
        }
    }
    EXPECT_GT(reading, 0);
    store::set_busy_timeout_for_tests(std::chrono::milliseconds(5000));
}

// A tool runs a command marked as never opening the store without preparing it at all, so
// the mark must hold: every such command answers from a data folder whose store cannot be
// opened (a folder stands in its place), and leaves it so.
TEST_F(CommandStoreUse, EveryCommandMarkedAsNotUsingTheStoreAnswersWhereNoStoreCanBeOpened) {
    const auto store_path = m_folder.path() / "app.tovik.desktop" / "tovik.sqlite";
    std::filesystem::create_directories(store_path);
    platform::shell::headless::HeadlessShell* headless = &start_application();
    platform::shell::WindowOptions workspace;
    workspace.label = "workspace-shell";
    workspace.url = "tovik://localhost/index.html";
    ASSERT_TRUE(headless->create_window(workspace));
    const ipc::CommandTable& table = command_table(start_program_services());

    // The arguments each such command answers with.
    const std::map<std::string, std::string> arguments = {
        {"get_preference", R"({"key":"theme"})"},
        {"save_preference", R"({"key":"theme","value":"dark"})"},
        {"open_external", R"({"url":"https://example.com/"})"},
        {"debug_log", R"({"message":"hello"})"},
        {"copy_to_clipboard", R"({"text":"hello"})"},
        {"agent_connection_config", "{}"},
        {"start_root_dragging", "{}"},
        {"list_task_capabilities", "{}"},
        {"list_action_contracts", "{}"},
        {"list_plan_step_types", "{}"},
        {"list_node_type_contracts", "{}"},
        {"list_node_catalog", "{}"},
        {"get_tovik_system_info", "{}"},
        {"preview_worker_schedule", R"({"scheduleType":"hourly","scheduleConfig":"{}"})"},
    };
    for (const std::string& name : table.names()) {
        if (table.store_use_of(name) != ipc::StoreUse::none)
            continue;
        SCOPED_TRACE(name);
        auto given = arguments.find(name);
        if (given == arguments.end()) {
            ADD_FAILURE() << "no arguments given here for this command";
            continue;
        }
        auto answer = headless->invoke("workspace-shell", "tovik://localhost/index.html", name,
                                       MUST(platform::shell::InvokeBody::from_json_text(given->second)));
        ASSERT_TRUE(answer.wait_for(std::chrono::minutes(1)));
        EXPECT_EQ(answer.kind(), platform::shell::AnswerKind::Success) << answer.value().dump();
        EXPECT_TRUE(std::filesystem::is_directory(store_path));
    }
}

}  // namespace
}  // namespace tovik::app
