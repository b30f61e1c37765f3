/*
 * Builds the workspace part of the command table and holds the pieces its handlers share. At
 * startup register_commands passes the table and the upgrade to one registration function per
 * group, and add_workspace_command wraps a handler in a closure. When a command is called, that
 * closure hands its arguments and the kept upgrade to the handler, which opens its own connection.
 * No connection is kept here between calls.
 */
#include "workspace/commands.h"

#include <utility>

#include "workspace/command_groups.h"
#include "workspace/record_helpers.h"

namespace tovik::workspace {

void add_workspace_command(ipc::CommandTable& table, std::string name, WorkspaceWork work,
                           const StoreUpgrade& upgrade) {
    // The handler and the upgrade are captured by value because the closure runs long after
    // registration. The upgrade is a parameter of register_commands and is gone once that returns,
    // so capturing it by reference would dangle.
    table.add(std::move(name), ipc::Execution::synchronous,
              [work, upgrade](const ipc::CommandArgs& args, const ipc::CommandContext&) { return work(args, upgrade); });
}

Result<EntityRef> read_entity_ref(const ipc::CommandArgs& args) {
    auto type_arg = TRY(args.required<std::string>("entityType"));
    auto id_arg = TRY(args.required<std::string>("entityId"));
    auto type = TRY(required_workspace_text(type_arg, "entity_type"));
    // Both arguments were read before either text was checked, so a missing entityId is reported
    // ahead of a blank entityType.
    return EntityRef{std::move(type), TRY(required_workspace_text(id_arg, "entity_id"))};
}

Result<platform::shell::AnswerBody> list_in_workspace(const ipc::CommandArgs& args, const StoreUpgrade& upgrade,
                                                      const RecordTable& record, std::string_view order) {
    auto workspace_arg = TRY(args.required<std::string>("workspaceId"));
    auto project_arg = TRY(args.optional<std::string>("projectId"));
    auto type_arg = TRY(args.optional<std::string>("entityType"));
    auto id_arg = TRY(args.optional<std::string>("entityId"));
    auto workspace_id = TRY(required_workspace_text(workspace_arg, "workspace_id"));
    auto connection = TRY(open_workspace_database(upgrade));
    // The table name and the order are pasted into the SQL, so they must come from the code and
    // not from arguments; caller values are bound. A filter that is absent or blank binds null,
    // which makes its "IS NULL" test true and switches it off. With only entityType given, ?2 and
    // ?4 are null and just the type is compared.
    return list_answer(connection, record,
                       "SELECT " + select_list(record) + " FROM " + std::string(record.table) +
                           " WHERE workspace_id = ?1 AND (?2 IS NULL OR project_id = ?2)"
                           " AND (?3 IS NULL OR entity_type = ?3) AND (?4 IS NULL OR entity_id = ?4) ORDER BY " +
                           std::string(order),
                       workspace_id, optional_workspace_text(project_arg), optional_workspace_text(type_arg),
                       optional_workspace_text(id_arg));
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
