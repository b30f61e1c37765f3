#include "workspace/commands.h"

#include <utility>

#include "workspace/command_groups.h"

namespace tovik::workspace {

void add_workspace_command(ipc::CommandTable& table, std::string name, WorkspaceWork work,
                           const StoreUpgrade& upgrade) {
    table.add(std::move(name), ipc::Execution::synchronous,
              [work, upgrade](const ipc::CommandArgs& args, const ipc::CommandContext&) { return work(args, upgrade); });
}

void register_commands(ipc::CommandTable& table, StoreUpgrade upgrade) {
    register_container_commands(table, upgrade);
    register_tag_commands(table, upgrade);
    register_location_commands(table, upgrade);
    register_saved_view_commands(table, upgrade);
    register_status_commands(table, upgrade);
    register_link_commands(table, upgrade);
    register_reminder_commands(table, upgrade);
    register_checklist_commands(table, upgrade);
    register_template_commands(table, upgrade);
    register_automation_commands(table, upgrade);
    register_thread_commands(table, upgrade);
}

}  // namespace tovik::workspace
