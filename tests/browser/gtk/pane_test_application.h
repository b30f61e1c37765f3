#pragma once

// What every website pane test starts from: a migrated store in the test's data folder (the
// pane's navigation rule reads the profile's runs from it), and the GTK shell and application
// built as the program builds them at start, with a stand-in workspace page and the test's
// own command handler.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_registry.h"
#include "app/program_services.h"
#include "ipc/call_harness.h"
#include "ipc/origin_gate.h"
#include "platform/gtk/spin_main_loop.h"

#include "platform/shell/application.h"
#include "platform/shell/gtk/gtk_clipboard.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/shell/key_value_store.h"
#include "runs/start/live_run_start.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "support/result.h"
#include "upgrade/upgrade_list.h"

namespace tovik::test {

inline Result<> create_pane_test_store() {
    auto path = TRY(store::database_file_path());
    std::filesystem::create_directories(path.parent_path());
    auto connection = TRY(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
    return upgrade::migrate_database(connection);
}

// The first value `query` answers, as text; empty for none. Opens its own connection.
inline std::string query_text(const std::string& query) {
    auto connection = MUST(store::open_database());
    auto value = MUST(store::query_row(connection, "SELECT CAST((" + query + ") AS TEXT)",
                                       [](const store::Row& row) { return row.optional_text(0); }));
    return value && *value ? **value : "";
}

struct PaneTestApplication {
    platform::shell::gtk::GtkShell* shell;
    platform::shell::Application application;
};

inline Result<PaneTestApplication> build_pane_test_application(platform::shell::InvokeHandler handler) {
    // As the program's main does, before the first command or run: a test that starts a run
    // before any page called a command needs the run engine's step runners and the browser's
    // live run services in place, whichever test of the program ran before it.
    app::start_program_services();
    platform::shell::gtk::GtkShellOptions options;
    options.serve_app_page = [](std::string_view) -> Result<platform::shell::gtk::AppPageResponse> {
        return platform::shell::gtk::AppPageResponse{"text/html; charset=utf-8", "<p>Tovik</p>", "default-src 'self'"};
    };
    auto backend = TRY(platform::shell::gtk::GtkShell::create(std::move(options)));
    platform::shell::gtk::GtkShell* gtk_shell = backend.get();
    platform::shell::ApplicationBuilder builder(std::move(backend));
    builder.key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
        .link_opener(std::make_unique<platform::shell::headless::RecordingLinkOpener>())
        .clipboard(std::make_unique<platform::shell::gtk::GtkClipboard>())
        .invoke_handler(std::move(handler));
    return PaneTestApplication{gtk_shell, TRY(builder.build())};
}

// The application with the program's own commands behind the origin gate, its workspace
// window (a stand-in page, titled "Tovik") open.
inline Result<PaneTestApplication> build_program_pane_test_application() {
    auto built = TRY(build_pane_test_application([](platform::shell::InvokeCall& call) {
        return ipc::check_command_origin(call, app::command_table(app::start_program_services()));
    }));
    TRY(built.shell->create_window({.label = "workspace-shell", .url = "tovik://localhost/index.html",
                                    .title = "Tovik", .size = {1440, 940}}));
    return built;
}

// A task named `name` of the steps (type, settings) in their order; step ids are the
// worker's id with the step's position.
inline void add_pane_test_task(const std::string& worker_id, const std::string& name,
                               const std::vector<std::pair<std::string, std::string>>& steps) {
    auto connection = MUST(store::open_database());
    MUST(store::execute(connection,
                        "INSERT INTO workers (id,name,purpose,status,created_at,updated_at) "
                        "VALUES (?1,?2,'Watch a site','active',1,1)",
                        worker_id, name));
    int position = 0;
    for (const auto& [type, config] : steps) {
        MUST(store::execute(connection,
                            "INSERT INTO worker_steps (id,worker_id,position,step_type,label,config_json,is_enabled,"
                            "created_at,updated_at) VALUES (?1,?2,?3,?4,?4,?5,1,1,1)",
                            worker_id + "_" + std::to_string(position), worker_id, position, type, config));
        ++position;
    }
}

// Waits for work done off the main thread while the main loop turns, as the main thread
// must for the window work that work posts to it.
template <class T>
T wait_off_main(std::future<T> future) {
    EXPECT_TRUE(::tovik::testing::spin_main_loop_until(
        [&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    return future.get();
}

// Starts the task's run as "Run task" does, the main loop turning meanwhile; the run's id.
inline std::string start_pane_test_run(const platform::shell::AppHandle& app, const std::string& worker_id) {
    app::start_program_services();
    auto started = wait_off_main(std::async(std::launch::async, [app, worker_id] {
        runs::LiveRunRequest request;
        request.worker_id = worker_id;
        return runs::start_live_run(app, request);
    }));
    EXPECT_TRUE(started) << started.error();
    return query_text("SELECT id FROM worker_runs WHERE worker_id='" + worker_id + "'");
}

// One command as the workspace page sends it, through the origin gate and the program's
// dispatcher; the main loop turns while an asynchronous command works. "ok:<json>" or
// "error:<text>".
inline std::string call_from_workspace(const platform::shell::AppHandle& app, const std::string& command,
                                       const nlohmann::json& body,
                                       std::chrono::seconds limit = std::chrono::seconds(90)) {
    auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, command,
                                             platform::shell::InvokeBody::from_json(body));
    test_call.call.app = app;
    EXPECT_TRUE(ipc::check_command_origin(test_call.call, app::command_table(app::start_program_services())))
        << command;
    auto answer = test_call.answer;
    EXPECT_TRUE(::tovik::testing::spin_main_loop_until([&] { return answer->describe() != "none"; }, limit))
        << command;
    return answer->describe();
}

}  // namespace tovik::test
