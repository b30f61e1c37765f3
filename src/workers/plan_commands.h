#pragma once
// The commands of the plan editor and built-in templates (plan undo registers from
// marketplace/commands.h).

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::workers {

// Adds "begin_plan_edit", "save_plan_draft", "cancel_plan_edit", "activate_plan_draft",
// "build_custom_plan_step", "list_compatible_plan_steps",
// "list_compatible_plan_step_replacements" and
// "list_template_plan_definitions", all synchronous: each runs on the blocking pool in
// call order and opens its own store connection.
void register_plan_commands(ipc::CommandTable& table);

}  // namespace tovik::workers
