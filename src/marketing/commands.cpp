/*
 * Connects the page's marketing commands to the functions that carry them out, unpacking the typed
 * argument and writing the result as the answer. The two commands defined here run asynchronously
 * and share the AI services; handoff and material commands are added to the same table by their
 * own areas.
 */
#include "marketing/commands.h"

#include <exception>
#include <string>

#include "ipc/command_args.h"
#include "marketing/handoffs/handoff_commands.h"
#include "marketing/material_commands.h"
#include "marketing/runs/marketing_action.h"
#include "marketing/skill_runs.h"
#include "records/engine/json_forms.h"
#include "records/marketing/marketing_content_inputs.h"

namespace tovik::marketing {

void register_commands(ipc::CommandTable& table, std::shared_ptr<const ai::execution::AiExecutionServices> services) {
    // The handler holds its own copy of the shared pointer, so the services live as long as the
    // table keeps the command.
    table.add("run_marketing_ai_skill", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args,
                         const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  auto request = TRY(args.required<records::MarketingAiSkillInput>("request"));
                  return ipc::written_answer(TRY(run_marketing_ai_skill(request, std::nullopt, *services)));
              });
    table.add("start_marketing_action", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args,
                         const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  auto input = TRY(args.required<records::StartMarketingActionInput>("input"));
                  // The preparation is long and reaches into several areas; whatever throws
                  // in it answers one sentence instead of leaving the page waiting.
                  try {
                      // An ordinary failure returns through TRY with its own message; only a
                      // thrown exception gets the prefix below.
                      return ipc::written_answer(TRY(runs::start_marketing_action(input, *services)));
                  } catch (const std::exception& error) {
                      return fail(std::string("Marketing preparation stopped unexpectedly: ") + error.what());
                  }
              });
    handoffs::register_handoff_commands(table);
    register_material_commands(table);
}

}  // namespace tovik::marketing
