#include "marketing/commands.h"

#include "ipc/command_args.h"
#include "marketing/handoffs/handoff_commands.h"
#include "marketing/material_commands.h"
#include "marketing/skill_runs.h"
#include "records/engine/json_forms.h"

namespace tovik::marketing {

void register_commands(ipc::CommandTable& table, std::shared_ptr<const ai::execution::AiExecutionServices> services) {
    table.add("run_marketing_ai_skill", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args,
                         const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  auto request = TRY(args.required<records::MarketingAiSkillInput>("request"));
                  return ipc::written_answer(TRY(run_marketing_ai_skill(request, std::nullopt, *services)));
              });
    handoffs::register_handoff_commands(table);
    register_material_commands(table);
}

}  // namespace tovik::marketing
