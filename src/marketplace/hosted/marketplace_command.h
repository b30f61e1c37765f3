#pragma once
// What every asynchronous marketplace command shares: its work runs on the blocking pool,
// it admits calls only from the local workspace, and a work that ends abnormally answers
// the command's fixed sentence, never the text of the internal failure.

#include <string>

#include "ipc/command_table.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

// Adds `name` as an asynchronous command running `work`. Main thread, at registration.
void add_marketplace_command(ipc::CommandTable& table, std::string name, std::string failure_sentence,
                             ipc::CommandWork work);

// The caller check each command makes after reading its arguments and before any work.
Result<> require_marketplace_caller(const ipc::CommandContext& context);

}  // namespace tovik::marketplace::hosted
