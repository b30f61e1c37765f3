#pragma once
// The commands of stored results: the updates feed's listings (results, seller message
// drafts, creative artifacts), the saved and archived marks, and the result history's
// search and export.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::items {

// Adds "list_worker_results", "update_result_state", "list_message_drafts",
// "request_message_send", "dismiss_message_draft" and "list_creative_updates"
// (synchronous), and
// "search_result_history" and "export_result_history" (asynchronous; only from the local
// workspace).
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::items
