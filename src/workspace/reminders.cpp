// Reminders: dated notes about an entity of a workspace. Nothing acts on their due time;
// the state is a free text that only update_reminder_state changes.

#include <cstdint>
#include <optional>
#include <string>

#include "store/sqlite/query.h"
#include "workspace/command_groups.h"
#include "workspace/record_helpers.h"
#include "workspace/record_kinds.h"

namespace tovik::workspace {
namespace {

using platform::shell::AnswerBody;

// The raw arguments are read first and their texts checked second, so a call that lacks `title`
// and also has an unacceptable `workspaceId` fails on the title. Both stages end before the
// database is opened, so a refused call runs no SQL.
Result<AnswerBody> create_reminder(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto workspace_arg = TRY(args.required<std::string>("workspaceId"));
    auto project_arg = TRY(args.optional<std::string>("projectId"));
    auto type_arg = TRY(args.required<std::string>("entityType"));
    auto id_arg = TRY(args.required<std::string>("entityId"));
    auto title_arg = TRY(args.required<std::string>("title"));
    auto description_arg = TRY(args.optional<std::string>("description"));
    // Taken as the integer given and not compared with the present: a due time already past is
    // accepted here.
    auto due_at = TRY(args.required<std::int64_t>("dueAt"));
    auto state_arg = TRY(args.optional<std::string>("state"));
    auto metadata_arg = TRY(args.optional<std::string>("metadataJson"));
    auto workspace_id = TRY(required_workspace_text(workspace_arg, "workspace_id"));
    auto project_id = optional_workspace_text(project_arg);
    auto entity_type = TRY(required_workspace_text(type_arg, "entity_type"));
    auto entity_id = TRY(required_workspace_text(id_arg, "entity_id"));
    auto title = TRY(required_workspace_text(title_arg, "title"));
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("reminder"));
    auto connection = TRY(open_workspace_database(upgrade));
    // The values go in by position, so their order must be that of reminder_record's columns;
    // several neighbours are texts, and swapping two of them would still compile. A state that
    // optional_workspace_text leaves empty-handed becomes "pending"; other text is kept as given.
    // The single clock reading fills both time columns, so they start out equal.
    const RecordValues record{id,
                              workspace_id,
                              field(project_id),
                              entity_type,
                              entity_id,
                              title,
                              field(optional_workspace_text(description_arg)),
                              due_at,
                              optional_workspace_text(state_arg).value_or("pending"),
                              field(optional_workspace_text(metadata_arg)),
                              now,
                              now};
    TRY(insert_record(connection, reminder_record, record));
    // No read back is needed: the insert has no conflict clause, so once it succeeds the row holds
    // just these values.
    return record_answer(reminder_record, record);
}

// Every state is listed; each filter given narrows the workspace's reminders on its own.
Result<AnswerBody> list_reminders(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    // The id settles the order of reminders due at the same time, which keeps repeated lists in
    // the same order.
    return list_in_workspace(args, upgrade, reminder_record, "due_at ASC, id ASC");
}

// The changed-row count is not looked at: an unknown id fails in the read back.
Result<AnswerBody> update_reminder_state(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto reminder_arg = TRY(args.required<std::string>("reminderId"));
    auto state_arg = TRY(args.required<std::string>("state"));
    auto reminder_id = TRY(required_workspace_text(reminder_arg, "reminder_id"));
    auto state = TRY(required_workspace_text(state_arg, "state"));
    const std::int64_t now = TRY(workspace_now_ms());
    auto connection = TRY(open_workspace_database(upgrade));
    // The change and its read back share one transaction, so the answer shows the row as this call
    // left it.
    return in_one_transaction(connection, [&]() -> Result<AnswerBody> {
        // The placeholders are numbered, so the arguments follow the numbers and not their place
        // in the text: the id is ?1 although it stands last.
        TRY(store::execute(connection, "UPDATE reminders SET state = ?2, updated_at = ?3 WHERE id = ?1", reminder_id,
                           state, now));
        return row_answer(connection, reminder_record, NoRow::fail,
                          "SELECT " + select_list(reminder_record) + " FROM reminders WHERE id = ?1", reminder_id);
    });
}

}  // namespace

// The handlers have internal linkage, so a new one can be reached only once it is added here.
void register_reminder_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade) {
    add_workspace_command(table, "create_reminder", create_reminder, upgrade);
    add_workspace_command(table, "list_reminders", list_reminders, upgrade);
    add_workspace_command(table, "update_reminder_state", update_reminder_state, upgrade);
}

}  // namespace tovik::workspace
