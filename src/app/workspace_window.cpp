#include "app/workspace_window.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/embedded_assets.h"
#include "ipc/command_table.h"
#include "ipc/origin_gate.h"
#include "platform/shell/shell.h"
#include "support/url.h"

namespace tovik::app {

namespace {

void write_line(const std::string& line) {
    // One write per line, so that lines of other threads never interleave with it.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

Result<nlohmann::json> start_root_dragging(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    auto& shell = context.app.shell();
    const std::string label(ipc::workspace_window_label);
    if (!shell.find_window(label))
        return fail("overlay window not found");
    TRY(shell.start_dragging(label));
    return nullptr;
}

}  // namespace

std::string workspace_page_address() {
    return "tovik://localhost/index.html?workspace=local-first&build=" + std::string(assets_build_id());
}

Result<> open_workspace_window(const platform::shell::AppHandle& app) {
    auto& shell = app.shell();
    const std::string label(ipc::workspace_window_label);
    if (shell.find_window(label))
        return {};
    platform::shell::WindowOptions options;
    options.label = label;
    options.url = workspace_page_address();
    options.title = "Tovik";
    options.size = {1440, 940};
    options.min_size = platform::shell::Size{1100, 760};
    options.visibility = platform::shell::Visibility::Hidden;
    options.navigation_filter = workspace_navigation_filter;
    options.page_load_observer = log_workspace_page_load;
    return shell.create_window(options);
}

bool workspace_navigation_filter(std::string_view address) {
    auto url = support::Url::parse(address);
    return url && ipc::is_app_page_origin(*url) && url->pathname() == "/index.html";
}

void log_workspace_page_load(platform::shell::PageLoad event, std::string_view address) {
    if (event == platform::shell::PageLoad::Committed)
        return;
    write_line(std::string("[workspace] page ") +
               (event == platform::shell::PageLoad::Started ? "started" : "finished") + ": " +
               std::string(address) + "\n");
}

void register_workspace_window_commands(ipc::CommandTable& table) {
    table.add("start_root_dragging", ipc::Execution::main_thread, start_root_dragging, ipc::StoreUse::none);
}

}  // namespace tovik::app
