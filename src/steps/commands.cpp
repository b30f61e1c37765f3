#include "steps/commands.h"

#include <functional>

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "records/json_forms.h"
#include "steps/action_contracts.h"
#include "steps/node_catalog.h"
#include "steps/node_type_contracts.h"
#include "steps/plan_step_types.h"
#include "steps/task_capabilities.h"

namespace tovik::steps {

namespace {

template <class List>
nlohmann::json json_array_of(const List& list) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& record : list)
        array.push_back(records::to_value(record));
    return array;
}

// The catalogue commands read no arguments; whatever the call carries is ignored.
void add_catalogue(ipc::CommandTable& table, const char* name, std::function<nlohmann::json()> build) {
    table.add(
        name, ipc::Execution::synchronous,
        [build = std::move(build)](const ipc::CommandArgs&,
                                   const ipc::CommandContext&) -> Result<nlohmann::json> { return build(); });
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    add_catalogue(table, "list_task_capabilities", [] { return json_array_of(list_task_capabilities()); });
    add_catalogue(table, "list_action_contracts", [] { return json_array_of(list_action_contracts()); });
    add_catalogue(table, "list_plan_step_types", [] {
        nlohmann::json array = nlohmann::json::array();
        for (const PlanStepType& type : list_plan_step_types())
            array.push_back(records::to_value(plan_step_type_record(type)));
        return array;
    });
    add_catalogue(table, "list_node_type_contracts",
                  [] { return json_array_of(list_node_type_contracts()); });
    add_catalogue(table, "list_node_catalog", [] { return list_node_catalog(); });
}

}  // namespace tovik::steps
