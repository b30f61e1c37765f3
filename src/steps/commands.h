#pragma once
// The commands of the step catalogue: the four catalogues the user interface loads when
// its page starts and the node type contracts.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::steps {

// Adds "list_task_capabilities", "list_action_contracts", "list_plan_step_types",
// "list_node_type_contracts" and "list_node_catalog", all synchronous.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::steps
