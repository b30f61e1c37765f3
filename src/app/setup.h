#pragma once
// The setup step: runs once when the shell's event loop is ready.

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::app {

// Opens and upgrades the store (creating it on the first start), then opens the
// workspace window. A failure ends the program.
Result<> setup_application(const platform::shell::AppHandle& app);

// Opens and upgrades the store as start-up does, without opening any window.
Result<> prepare_store();

}  // namespace tovik::app
