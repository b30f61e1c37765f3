/*
 * Binds the names of the campaign commands to the functions of this directory. A handler takes its
 * arguments by key, passes them to one campaign function and turns the result into an answer body.
 * TRY returns the first failure as the command's own answer, so an argument that cannot be read
 * ends the call before campaign code runs. No state is kept between calls apart from the shared
 * provider services that the proposal handler holds.
 */
#include "campaigns/commands.h"

#include <nlohmann/json.hpp>

#include "campaigns/campaign_program_rows.h"
#include "campaigns/campaign_proposal.h"
#include "campaigns/campaign_runtime.h"
#include "campaigns/campaign_saving.h"
#include "campaigns/campaign_type_definitions.h"
#include "campaigns/manual_campaign_runs.h"
#include "ipc/command_args.h"
#include "records/marketing/campaign_inputs.h"
#include "records/marketing/campaign_status_inputs.h"

namespace tovik::campaigns {

// The handler keeps its own copy of the shared pointer, so the services live as long as the
// table's entry, not just until this function returns.
void register_commands(ipc::CommandTable& table, std::shared_ptr<const ai::execution::AiExecutionServices> services) {
    using Answer = Result<platform::shell::AnswerBody>;
    table.add("list_campaign_type_definitions", ipc::Execution::synchronous,
              [](const ipc::CommandArgs&, const ipc::CommandContext&) -> Answer {
                  // The catalogue is already JSON and cannot fail, so it needs neither TRY nor
                  // `written_answer`.
                  return list_campaign_type_definitions();
              },
              ipc::StoreUse::reads);
    table.add("propose_campaign_from_description", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  auto input = TRY(args.required<records::CampaignBuilderAiInput>("input"));
                  // `*services` is dereferenced when the command is called, not here at
                  // registration, so a null pointer would go unnoticed until the first proposal.
                  return ipc::written_answer(TRY(propose_campaign_from_description(input, *services)));
              });
    table.add("get_campaign_blueprint", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  return ipc::written_answer(TRY(get_campaign_blueprint(TRY(args.required<std::string>("id")))));
              },
              ipc::StoreUse::reads);
    table.add("list_campaign_blueprints", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  // A missing `workerId` is no error: it reaches the listing as an empty optional.
                  return ipc::written_answer(TRY(list_campaign_blueprints(TRY(args.optional<std::string>("workerId")))));
              },
              ipc::StoreUse::reads);
    // Saving changes the store, so the `StoreUse::reads` mark of the neighbouring read commands is
    // left off, as it is for the status change and the manual run.
    table.add("save_campaign_blueprint", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  return ipc::written_answer(TRY(save_campaign_blueprint(TRY(args.required<records::SaveCampaignBlueprintInput>("input")))));
              });
    table.add("set_campaign_status", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  return ipc::written_answer(TRY(set_campaign_status(TRY(args.required<records::SetCampaignStatusInput>("input")))));
              });
    table.add("get_campaign_runtime", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  // Only `id` has to be present. The arguments are read in this order, so with two
                  // bad ones the caller hears about the first.
                  auto id = TRY(args.required<std::string>("id"));
                  auto occurrence_id = TRY(args.optional<std::string>("occurrenceId"));
                  auto page = TRY(args.optional<records::CampaignHistoryPage>("historyPage"));
                  return ipc::written_answer(TRY(get_campaign_runtime(id, occurrence_id, page)));
              },
              ipc::StoreUse::reads);
    // Starting the task runs opens live runs, which may take a while: the blocking pool.
    table.add("run_campaign_now", ipc::Execution::asynchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext& context) -> Answer {
                  auto input = TRY(args.required<records::RunCampaignNowInput>("input"));
                  // This handler is the one that uses its context: the dispatch of the task runs
                  // needs the app handle.
                  return ipc::written_answer(TRY(run_campaign_now(context.app, input, program_campaign_run_starter())));
              });
}

}  // namespace tovik::campaigns
