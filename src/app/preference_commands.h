#pragma once
// User preferences in "preferences.json" and opening links outside the program.

#include <string_view>

#include "support/result.h"

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::app {

// The file of the user preferences in the application data directory.
inline constexpr std::string_view preferences_file = "preferences.json";

// get_preference, save_preference and open_external (all asynchronous).
void register_preference_commands(ipc::CommandTable& table);

}  // namespace tovik::app
