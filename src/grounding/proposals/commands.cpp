#include "grounding/proposals/commands.h"

#include "grounding/proposals/node_proposals.h"
#include "ipc/command_args.h"

namespace tovik::grounding::proposals {

void register_commands(ipc::CommandTable& table, std::shared_ptr<const ai::execution::AiExecutionServices> services) {
    using Answer = Result<platform::shell::AnswerBody>;
    table.add("propose_node_from_description", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  auto input = TRY(args.required<records::NodeBuilderAiInput>("input"));
                  return ipc::written_answer(TRY(propose_node_from_description(input, *services)));
              });
    table.add("propose_node_settings_changes", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  auto input = TRY(args.required<records::NodeSettingsAiInput>("input"));
                  return ipc::written_answer(TRY(propose_node_settings_changes(input, *services)));
              });
}

}  // namespace tovik::grounding::proposals
