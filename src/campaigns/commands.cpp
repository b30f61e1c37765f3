#include "campaigns/commands.h"

#include <nlohmann/json.hpp>

#include "campaigns/campaign_proposal.h"
#include "campaigns/campaign_type_definitions.h"
#include "ipc/command_args.h"

namespace tovik::campaigns {

void register_commands(ipc::CommandTable& table, std::shared_ptr<const ai::execution::AiExecutionServices> services) {
    using Answer = Result<platform::shell::AnswerBody>;
    table.add("list_campaign_type_definitions", ipc::Execution::synchronous,
              [](const ipc::CommandArgs&, const ipc::CommandContext&) -> Answer {
                  return list_campaign_type_definitions();
              });
    table.add("propose_campaign_from_description", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  auto input = TRY(args.required<records::CampaignBuilderAiInput>("input"));
                  return ipc::written_answer(TRY(propose_campaign_from_description(input, *services)));
              });
}

}  // namespace tovik::campaigns
