#pragma once
// The workspace window "workspace-shell": the application's one main window, showing the
// workspace page of the embedded user interface, and the command that drags it.

#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "platform/shell/shell.h"
#include "support/result.h"

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::app {

// "tovik://localhost/index.html?workspace=local-first&build=" and the build identifier.
std::string workspace_page_address();

// Builds the workspace window, hidden, unless a window labelled "workspace-shell" exists
// already, which is then left exactly as it is. Fails with the shell's text. Main thread.
Result<> open_workspace_window(const platform::shell::AppHandle& app);

// Allows only the workspace page: an app-origin address (no user name, password or port)
// whose path is exactly "/index.html"; query and fragment are not looked at.
bool workspace_navigation_filter(std::string_view address);

// Writes "[workspace] page started: {address}" or "... finished: ..." on standard output.
void log_workspace_page_load(platform::shell::PageLoad event, std::string_view address);

// Adds `start_root_dragging` (synchronous).
void register_workspace_window_commands(ipc::CommandTable& table);

}  // namespace tovik::app
