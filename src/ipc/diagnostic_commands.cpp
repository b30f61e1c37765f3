/*
 * Answers two small commands, a line written to stdout and a text put on the clipboard; both read
 * one required string and answer JSON null when done.
 */
#include "ipc/diagnostic_commands.h"

#include <cstdio>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "platform/shell/clipboard.h"

namespace tovik::ipc {

namespace {

Result<nlohmann::json> debug_log(const CommandArgs& args, const CommandContext&) {
    auto message = TRY(args.required<std::string>("message"));
    // One write, so that concurrent lines never interleave.
    std::string line = "[Brindlecove] " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // stdout may be fully buffered, as into a pipe; without the flush the line could show up much
    // later.
    std::fflush(stdout);
    return nullptr;
}

Result<nlohmann::json> copy_to_clipboard(const CommandArgs& args, const CommandContext& context) {
    auto text = TRY(args.required<std::string>("text"));
    // A failed write ends the command here, so the null answer is given only after a write that
    // succeeded.
    TRY(context.app.clipboard().write_text(text));
    return nullptr;
}

}  // namespace

void register_diagnostic_commands(CommandTable& table) {
    table.add("debug_log", Execution::synchronous, debug_log, ipc::StoreUse::none);
    table.add("copy_to_clipboard", Execution::main_thread, copy_to_clipboard, ipc::StoreUse::none);
}

}  // namespace tovik::ipc
