#pragma once
// The commands of stored results: the updates feed's listing, the saved and archived
// marks, and the result history's search and export.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::items {

// Adds "list_worker_results" and "update_result_state" (synchronous), and
// "search_result_history" and "export_result_history" (asynchronous; only from the local
// workspace).
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::items
