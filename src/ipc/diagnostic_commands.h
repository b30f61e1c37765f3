#pragma once
// The two small commands of the command layer itself: a diagnostic line from the pages,
// and the clipboard.

namespace tovik::ipc {

class CommandTable;

// debug_log and copy_to_clipboard.
void register_diagnostic_commands(CommandTable& table);

}  // namespace tovik::ipc
