#include "app/setup.h"

#include <cstdio>

#include "platform/shell/shell.h"
#include "store/connection.h"
#include "upgrade/upgrade_list.h"

namespace tovik::app {

namespace {

constexpr const char* build_id = "linux-" TOVIK_BUILD_ID;

}  // namespace

Result<> prepare_store() {
    auto path = TRY(store::database_file_path());
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    auto connection = TRY(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
    TRY(upgrade::migrate_database_once(connection, path));
    return {};
}

Result<> setup_application(const platform::shell::AppHandle& app) {
    TRY(prepare_store());
    platform::shell::WindowOptions workspace;
    workspace.label = "workspace-shell";
    workspace.url = std::string("tovik://localhost/index.html?workspace=local-first&build=") + build_id;
    workspace.title = "Tovik";
    workspace.size = {1440, 940};
    workspace.min_size = platform::shell::Size{1100, 760};
    TRY(app.shell().create_window(workspace));
    std::fprintf(stderr, "[startup] webview window label=%s\n", workspace.label.c_str());
    return {};
}

}  // namespace tovik::app
