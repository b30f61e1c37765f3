#pragma once
// The commands of the focused browser: opening a profile, laying its panes out, the
// website pane's visibility, the address bar and page buttons, and returning to the
// workspace.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::browser {

// Adds `open_browser_profile` (asynchronous), `sync_focused_browser`,
// `set_focused_site_visible`, `navigate_focused_browser`, `focused_browser_action` and
// `return_to_tovik` (on the main thread, with the windows).
void register_focused_browser_commands(ipc::CommandTable& table);

}  // namespace tovik::browser
