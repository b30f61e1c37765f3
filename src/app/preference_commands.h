#pragma once
// User preferences in "preferences.json" and opening links outside the program.

#include <string_view>

#include "support/result.h"

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::app {

// get_preference, save_preference and open_external (all asynchronous).
void register_preference_commands(ipc::CommandTable& table);

// Refuses every address but http, https and mailto: the system's default handler would
// otherwise start programs for file addresses and desktop entries.
Result<> check_external_link(std::string_view url);

}  // namespace tovik::app
