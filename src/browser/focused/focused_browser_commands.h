#pragma once
// The commands of the focused browser: opening a profile, laying its panes out, the
// website pane's visibility, the address bar and page buttons, and returning to the
// workspace.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::browser {

// Adds `open_browser_profile`, `sync_focused_browser` and `navigate_focused_browser`
// (asynchronous: they read the store, and carry their window work to the main thread),
// and `set_focused_site_visible`, `focused_browser_action` and `return_to_tovik` (on the
// main thread, with the windows).
void register_focused_browser_commands(ipc::CommandTable& table);

}  // namespace tovik::browser
