#include "steps/commands.h"

#include <functional>

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "records/engine/json_forms.h"
#include "steps/action_contracts.h"
#include "steps/node_catalog.h"
#include "steps/node_type_contracts.h"
#include "steps/plan_step_types.h"
#include "steps/task_capabilities.h"

namespace tovik::steps {

namespace {

using Answer = platform::shell::AnswerBody;

// The catalogue commands read no arguments; whatever the call carries is ignored, and they
// never open the store, so a tool answers them without preparing it. Their lists are
// answered in written text form (keys in declared order), except the node catalogue, a
// JSON value.
void add_catalogue(ipc::CommandTable& table, const char* name, std::function<Answer()> build) {
    table.add(
        name, ipc::Execution::synchronous,
        [build = std::move(build)](const ipc::CommandArgs&, const ipc::CommandContext&) -> Result<Answer> {
            return build();
        },
        ipc::StoreUse::none);
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    add_catalogue(table, "list_task_capabilities", [] { return ipc::written_answer(list_task_capabilities()); });
    add_catalogue(table, "list_action_contracts", [] { return ipc::written_answer(list_action_contracts()); });
    add_catalogue(table, "list_plan_step_types", [] {
        std::vector<records::CompatiblePlanStep> records;
        for (const PlanStepType& type : list_plan_step_types())
            records.push_back(plan_step_type_record(type));
        return ipc::written_answer(records);
    });
    add_catalogue(table, "list_node_type_contracts",
                  [] { return ipc::written_answer(list_node_type_contracts()); });
    add_catalogue(table, "list_node_catalog", [] { return Answer(list_node_catalog()); });
}

}  // namespace tovik::steps
