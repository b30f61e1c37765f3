/*
 * Connects three command names to the inspector's functions. Each handler reads the request id,
 * opens its own database connection and passes both on; the first step that fails ends the command
 * with its error.
 */
#include "ai/inspector_commands.h"

#include <nlohmann/json.hpp>

#include "ai/inspector_request_detail.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "store/sqlite/connection.h"

namespace tovik::ai {

namespace {

using Answer = Result<platform::shell::AnswerBody>;

Answer detail_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    // The argument is read before the database is opened, so a call without a usable id never
    // touches the store.
    auto request_id = TRY(args.required<std::string>("requestId"));
    auto connection = TRY(store::open_database());
    return TRY(load_ai_inspector_request(connection, request_id));
}

Answer export_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto request_id = TRY(args.required<std::string>("requestId"));
    auto connection = TRY(store::open_database());
    // The export is already JSON text, so it is answered as one JSON string and not as an object.
    return nlohmann::json(TRY(export_ai_inspector_request(connection, request_id)));
}

}  // namespace

void register_inspector_commands(ipc::CommandTable& table, InspectorReplayServices services) {
    table.add("get_ai_inspector_request", ipc::Execution::synchronous, detail_command, ipc::StoreUse::reads);
    table.add("export_ai_inspector_request", ipc::Execution::synchronous, export_command);
    table.add("replay_ai_inspector_request", ipc::Execution::synchronous,
              [services = std::move(services)](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  auto request_id = TRY(args.required<std::string>("requestId"));
                  auto connection = TRY(store::open_database());
                  return ipc::written_answer(TRY(replay_ai_inspector_request(connection, request_id, services)));
              });
}

}  // namespace tovik::ai
