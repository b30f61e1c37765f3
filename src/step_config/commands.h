#pragma once
// The step AI configuration commands: step execution editor, save and export; saved
// prompt versions; account and task defaults; step text inputs; account usage and the
// account enable switch. All synchronous.

#include "step_config/step_execution_editor.h"

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::step_config {

// `capability_listed` answers whether the plan step type catalogue lists a step type
// with a capability; it must stay valid for the table's lifetime.
void register_commands(ipc::CommandTable& table, StepCapabilityCheck capability_listed);

}  // namespace tovik::step_config
