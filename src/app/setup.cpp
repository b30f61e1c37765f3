#include "app/setup.h"

#include <cstdio>
#include <string>

#include "app/workspace_window.h"
#include "ipc/origin_gate.h"
#include "platform/shell/shell.h"
#include "runs/cloud_readiness_schema.h"
#include "runs/interrupted_run_recovery.h"
#include "store/clock.h"
#include "store/connection.h"
#include "upgrade/upgrade_list.h"

namespace tovik::app {

namespace {

constexpr const char* legacy_window_labels[] = {"workspace", "overlay", "main", "tabbar", "viewer"};
constexpr const char* legacy_provider_labels[] = {"chatgpt-service-native", "claude-service-native"};

void write_startup_line(std::string_view text, std::string_view label) {
    std::string line = std::string(text) + std::string(label) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

Result<> initialize_database() {
    auto path = TRY(store::database_file_path());
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return fail(error.message());
    auto connection = TRY(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
    TRY(upgrade::migrate_database_once(connection, path));
    TRY(runs::correct_wait_deadlines(connection, store::now_ms()));
    TRY(runs::recover_interrupted_runs(connection, store::now_ms()));
    return {};
}

// Failures to title, focus, hide or close a window are not essential: the start goes on.
Result<> setup_application(const platform::shell::AppHandle& app) {
    auto& shell = app.shell();
    TRY(initialize_database());

    for (const char* label : legacy_window_labels)
        if (shell.find_window(label))
            (void)shell.hide(label);

    TRY(open_workspace_window(app));
    const std::string workspace(ipc::workspace_window_label);
    (void)shell.set_title(workspace, "Tovik");
    TRY(shell.show(workspace));
    (void)shell.focus(workspace);

    for (const auto& label : shell.labels()) {
        write_startup_line("[startup] webview window label=", label);
        if (label == workspace)
            continue;
        write_startup_line("[startup] hiding unexpected webview window label=", label);
        (void)shell.hide(label);
    }
    for (const char* label : legacy_provider_labels) {
        if (!shell.find_window(label))
            continue;
        write_startup_line("[startup] closing legacy provider webview label=", label);
        (void)shell.close(label);
    }
    // The connection it hands back only confirmed the columns; it closes here.
    TRY(runs::apply_cloud_readiness_schema());
    return {};
}

}  // namespace tovik::app
