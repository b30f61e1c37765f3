// Checklists about an entity and their items. A checklist made from a template only names
// it: no item is copied. The state "done" stamps an item's completion time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/query.h"
#include "workspace/command_groups.h"
#include "workspace/record_helpers.h"
#include "workspace/record_kinds.h"

namespace tovik::workspace {
namespace {

using platform::shell::AnswerBody;

// Shared by the marker and the completion time, so both react to exactly the same spelling of the
// state.
constexpr std::string_view k_done_state = "done";

// The marker an item shows when a state change names none.
std::string derived_visual_state(std::string_view state) {
    // The comparisons are exact and case-sensitive: "done" gives "check", while "Done" falls
    // through to "neutral".
    if (state == k_done_state)
        return "check";
    if (state == "blocked")
        return "red";
    if (state == "in_progress")
        return "yellow";
    return "neutral";
}

// The clock's reading when the state is exactly "done", else null.
Result<std::optional<std::int64_t>> completion_time(std::string_view state) {
    // The empty optional is stored as null, which keeps "not completed" apart from a time of zero.
    // The clock is not read on this path.
    if (state != k_done_state)
        return std::optional<std::int64_t>();
    // This is a clock reading of its own. The callers take theirs for updated_at afterwards, so
    // the two columns of one write may differ slightly.
    return std::optional<std::int64_t>(TRY(workspace_now_ms()));
}

// The entity is recorded as a pair of texts, its type and its id, and this function looks up
// neither. The same holds for the template id, which is stored as given after blank text has been
// turned into null.
Result<AnswerBody> create_checklist(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto workspace_arg = TRY(args.required<std::string>("workspaceId"));
    auto project_arg = TRY(args.optional<std::string>("projectId"));
    auto type_arg = TRY(args.required<std::string>("entityType"));
    auto id_arg = TRY(args.required<std::string>("entityId"));
    auto template_arg = TRY(args.optional<std::string>("templateId"));
    auto title_arg = TRY(args.required<std::string>("title"));
    auto description_arg = TRY(args.optional<std::string>("description"));
    auto workspace_id = TRY(required_workspace_text(workspace_arg, "workspace_id"));
    auto project_id = optional_workspace_text(project_arg);
    auto entity_type = TRY(required_workspace_text(type_arg, "entity_type"));
    auto entity_id = TRY(required_workspace_text(id_arg, "entity_id"));
    auto template_id = optional_workspace_text(template_arg);
    auto title = TRY(required_workspace_text(title_arg, "title"));
    auto description = optional_workspace_text(description_arg);
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("checklist"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Positional values in the column order of checklist_record. The three optional texts pass
    // through field, so an absent one takes its place as null instead of shifting the later
    // values.
    const RecordValues record{id,    workspace_id,       field(project_id), entity_type, entity_id, field(template_id),
                              title, field(description), now,               now};
    TRY(insert_record(connection, checklist_record, record));
    return record_answer(checklist_record, record);
}

Result<AnswerBody> list_checklists(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    // The workspace is required and the other filters add up. With only projectId given,
    // checklists of that project for every entity are listed; adding entityType narrows them
    // further. The id breaks ties between equal update times.
    return list_in_workspace(args, upgrade, checklist_record, "updated_at DESC, id DESC");
}

// Adds one item and leaves the checklist's own row alone, so a new item does not move its
// checklist up in list_checklists.
Result<AnswerBody> create_checklist_item(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto checklist_arg = TRY(args.required<std::string>("checklistId"));
    auto title_arg = TRY(args.required<std::string>("title"));
    auto description_arg = TRY(args.optional<std::string>("description"));
    auto sort_order = TRY(args.optional<std::int64_t>("sortOrder"));
    auto required = TRY(args.optional<bool>("required"));
    auto state_arg = TRY(args.optional<std::string>("state"));
    auto visual_arg = TRY(args.optional<std::string>("visualState"));
    auto metadata_arg = TRY(args.optional<std::string>("metadataJson"));
    auto checklist_id = TRY(required_workspace_text(checklist_arg, "checklist_id"));
    auto title = TRY(required_workspace_text(title_arg, "title"));
    auto description = optional_workspace_text(description_arg);
    auto state = optional_workspace_text(state_arg).value_or("todo");
    // At creation the visual state is never derived from the state.
    auto visual_state = optional_workspace_text(visual_arg).value_or("neutral");
    // An item may be created already finished: the state "done" stamps it at once, while its
    // marker stays "neutral" unless the caller names one.
    auto completed_at = TRY(completion_time(state));
    auto metadata = optional_workspace_text(metadata_arg);
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("checklist_item"));
    auto connection = TRY(open_workspace_database(upgrade));
    // An omitted sort order becomes 0 and an omitted required flag is stored as 0. The completion
    // time goes through field like the optional texts, so an unfinished item holds null there.
    const RecordValues record{id,
                              checklist_id,
                              title,
                              field(description),
                              sort_order.value_or(0),
                              std::int64_t{required.value_or(false) ? 1 : 0},
                              state,
                              visual_state,
                              field(completed_at),
                              field(metadata),
                              now,
                              now};
    TRY(insert_record(connection, checklist_item_record, record));
    return record_answer(checklist_item_record, record);
}

Result<AnswerBody> list_checklist_items(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto checklist_arg = TRY(args.required<std::string>("checklistId"));
    auto checklist_id = TRY(required_workspace_text(checklist_arg, "checklist_id"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Items created without a position all share 0, so among them the creation time decides and
    // they appear in the order they were added. The id settles items created in the same
    // millisecond.
    return list_answer(connection, checklist_item_record,
                       "SELECT " + select_list(checklist_item_record) +
                           " FROM checklist_items WHERE checklist_id = ?1 ORDER BY sort_order ASC, created_at ASC, id ASC",
                       checklist_id);
}

// Any state after any other; a state other than "done" clears the completion time. The
// changed-row count is not looked at: an unknown id fails in the read back.
Result<AnswerBody> update_checklist_item_state(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto item_arg = TRY(args.required<std::string>("checklistItemId"));
    auto state_arg = TRY(args.required<std::string>("state"));
    auto visual_arg = TRY(args.optional<std::string>("visualState"));
    auto item_id = TRY(required_workspace_text(item_arg, "checklist_item_id"));
    auto state = TRY(required_workspace_text(state_arg, "state"));
    // The marker is rewritten on every state change. "blocked" with no marker gives "red", but a
    // given marker wins whatever the state. A custom marker set earlier is lost when a later
    // change names none.
    auto visual_state = optional_workspace_text(visual_arg).value_or(derived_visual_state(state));
    auto completed_at = TRY(completion_time(state));
    const std::int64_t now = TRY(workspace_now_ms());
    auto connection = TRY(open_workspace_database(upgrade));
    // The update and the read back share one transaction, so the answer shows the row as this call
    // left it. When no row has the id, NoRow::fail turns the empty read into an error and the
    // transaction is not committed.
    return in_one_transaction(connection, [&]() -> Result<AnswerBody> {
        TRY(store::execute(connection,
                           "UPDATE checklist_items SET state = ?2, visual_state = ?3, completed_at = ?4, "
                           "updated_at = ?5 WHERE id = ?1",
                           item_id, state, visual_state, completed_at, now));
        // Unlike the create commands, this one must read the row, because the arguments do not
        // carry the title, position and other columns of the answer.
        return row_answer(connection, checklist_item_record, NoRow::fail,
                          "SELECT " + select_list(checklist_item_record) + " FROM checklist_items WHERE id = ?1",
                          item_id);
    });
}

}  // namespace

// Each handler goes through the same wrapper, so a new checklist command needs only its function
// above and a line here.
void register_checklist_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade) {
    add_workspace_command(table, "create_checklist", create_checklist, upgrade);
    add_workspace_command(table, "list_checklists", list_checklists, upgrade);
    add_workspace_command(table, "create_checklist_item", create_checklist_item, upgrade);
    add_workspace_command(table, "list_checklist_items", list_checklist_items, upgrade);
    add_workspace_command(table, "update_checklist_item_state", update_checklist_item_state, upgrade);
}

}  // namespace tovik::workspace
