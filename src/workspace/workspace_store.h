#pragma once
// The one way the workspace commands reach the store: a new connection to tovik.sqlite
// with the workspace tables in place, interrupted sends marked, and the main schema current.

#include <filesystem>
#include <functional>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workspace {

// Brings the main schema of the store at the path up to date. The workspace area sits
// below the upgrade list, so the program hands it in (app passes the upgrade that runs once
// per process for each file); it fails with the upgrade's own text.
using StoreUpgrade = std::function<Result<>(store::Database&, const std::filesystem::path&)>;

// The text a send interrupted by a restart keeps as its error when it had none.
inline constexpr const char* interrupted_send_text = "Brindle Cove restarted before this send completed.";

// Opens tovik.sqlite in the application data directory (creating the file, not the
// folder, when it is missing), waiting up to 5 seconds on a busy store, with foreign keys
// enforced. The workspace schema is created and upgraded once per process for each file:
// it finds nothing to do on a current file, so repeating it would cost every command the
// whole run. On every call, sends in "sending", "accepted" or "streaming" idle for more
// than five minutes are marked "abandoned", user turns still "provider_pending" after
// five minutes without a live send are marked "provider_abandoned", and then `upgrade`
// runs (it may be empty). The caller owns the connection. Any failure
// closes it and answers its text: "Could not locate the application data directory", the
// store's text, the clock's, or the upgrade's. Any thread.
Result<store::Database> open_workspace_database(const StoreUpgrade& upgrade);

}  // namespace tovik::workspace
