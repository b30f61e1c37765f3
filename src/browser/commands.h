#pragma once
// The browser profile commands: list_browser_profiles and save_browser_profile.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::browser {

// Adds both commands (synchronous). Main thread, once.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::browser
