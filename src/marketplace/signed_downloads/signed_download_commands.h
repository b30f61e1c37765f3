#pragma once
// The commands of signed marketplace downloads: whether this build can import them, the
// review of one download and its import.

#include "ipc/command_table.h"

namespace tovik::marketplace {

// Adds marketplace_import_availability, review_signed_marketplace_download and
// import_signed_marketplace_download, each synchronous. Main thread.
void register_signed_download_commands(ipc::CommandTable& table);

}  // namespace tovik::marketplace
