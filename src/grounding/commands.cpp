#include "grounding/commands.h"

#include <nlohmann/json.hpp>

#include "grounding/message_draft_preparation.h"
#include "ipc/command_args.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"

namespace tovik::grounding {

void register_commands(ipc::CommandTable& table, std::shared_ptr<const ai::execution::AiExecutionServices> services) {
    table.add("compose_grounded_message_draft", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args,
                         const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  auto input = TRY(args.required<records::ComposeMessageDraftInput>("input"));
                  store::Database connection = TRY(store::open_database());
                  return ipc::written_answer(TRY(
                      prepare_message_draft(connection, std::move(input), "prepare-seller-message", std::nullopt, *services)));
              });
}

}  // namespace tovik::grounding
