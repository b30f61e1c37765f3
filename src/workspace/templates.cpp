// Templates, checklist templates and checklist template items. A template without a
// workspace is global; a list for one workspace shows its own and the global ones, global
// first. Template items are only written: nothing of the system reads them.

#include <cstdint>
#include <optional>
#include <string>

#include "workspace/command_groups.h"
#include "workspace/record_helpers.h"
#include "workspace/record_kinds.h"

namespace tovik::workspace {
namespace {

using platform::shell::AnswerBody;

// Without a workspace every row; with one, its rows and the global ones. Rows equal in
// every key of `order` come in whatever order the store yields them.
Result<AnswerBody> list_global_and_bound(const ipc::CommandArgs& args, const StoreUpgrade& upgrade,
                                         const RecordTable& record, std::string_view order) {
    // Only the workspace is read from the arguments, so any other filter a caller sends has no
    // effect on the list.
    auto workspace_arg = TRY(args.optional<std::string>("workspaceId"));
    auto workspace_id = optional_workspace_text(workspace_arg);
    auto connection = TRY(open_workspace_database(upgrade));
    // The table name and `order` become part of the SQL text, so they must be fixed SQL from this
    // code, as in both callers. The workspace id comes from outside and is bound as ?1 instead.
    std::string sql = "SELECT " + select_list(record) + " FROM " + std::string(record.table);
    // Absence needs its own query: in SQL a comparison with NULL is not true, so binding null to
    // ?1 would return the global rows alone and not every row.
    if (!workspace_id)
        return list_answer(connection, record, sql + " ORDER BY " + std::string(order));
    // IS NULL is a separate condition because `workspace_id = ?1` does not match global rows. A
    // further AND condition would need parentheses around this OR, since AND binds tighter and
    // would otherwise restrict just the global half.
    return list_answer(connection, record,
                       sql + " WHERE workspace_id = ?1 OR workspace_id IS NULL ORDER BY " + std::string(order),
                       *workspace_id);
}

// Leaving out the workspace is a meaningful choice and not an error: the row is stored with a null
// workspace_id, and that null is what makes list_global_and_bound show it to every workspace.
Result<AnswerBody> create_template(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto workspace_arg = TRY(args.optional<std::string>("workspaceId"));
    auto name_arg = TRY(args.required<std::string>("name"));
    auto type_arg = TRY(args.required<std::string>("templateType"));
    auto description_arg = TRY(args.optional<std::string>("description"));
    auto config_arg = TRY(args.optional<std::string>("configJson"));
    auto workspace_id = optional_workspace_text(workspace_arg);
    auto name = TRY(required_workspace_text(name_arg, "name"));
    auto template_type = TRY(required_workspace_text(type_arg, "template_type"));
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("template"));
    auto connection = TRY(open_workspace_database(upgrade));
    // One value per column of template_record, in its order: here the type comes before the
    // description. The configuration is stored as text and not parsed.
    const RecordValues record{id,
                              field(workspace_id),
                              name,
                              template_type,
                              field(optional_workspace_text(description_arg)),
                              field(optional_workspace_text(config_arg)),
                              now,
                              now};
    // With no conflict clause an existing template is never overwritten, and the values just
    // written are the full answer.
    TRY(insert_record(connection, template_record, record));
    return record_answer(template_record, record);
}

Result<AnswerBody> list_templates(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    // `workspace_id IS NULL` is 1 for a global row and 0 for a bound one, so DESC puts the global
    // rows first. Within each group the rows go by type and then by name: a global "task" template
    // precedes a bound "note" one, although "note" sorts before "task".
    return list_global_and_bound(args, upgrade, template_record,
                                 "workspace_id IS NULL DESC, template_type ASC, name ASC");
}

// Creates the template row alone; its items are added one at a time by
// create_checklist_template_item, which needs the id answered here as `templateId`.
Result<AnswerBody> create_checklist_template(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto workspace_arg = TRY(args.optional<std::string>("workspaceId"));
    auto name_arg = TRY(args.required<std::string>("name"));
    auto description_arg = TRY(args.optional<std::string>("description"));
    auto type_arg = TRY(args.required<std::string>("entityType"));
    auto metadata_arg = TRY(args.optional<std::string>("metadataJson"));
    auto workspace_id = optional_workspace_text(workspace_arg);
    auto name = TRY(required_workspace_text(name_arg, "name"));
    auto entity_type = TRY(required_workspace_text(type_arg, "entity_type"));
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("checklist_template"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Here the description precedes the entity type, the reverse of create_template's order. Both
    // are texts, so copying the other order would compile and store each in the wrong column.
    const RecordValues record{id,
                              field(workspace_id),
                              name,
                              field(optional_workspace_text(description_arg)),
                              entity_type,
                              field(optional_workspace_text(metadata_arg)),
                              now,
                              now};
    TRY(insert_record(connection, checklist_template_record, record));
    return record_answer(checklist_template_record, record);
}

// The checklist templates alone, without their items; the entity type is no filter.
Result<AnswerBody> list_checklist_templates(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    return list_global_and_bound(args, upgrade, checklist_template_record, "workspace_id IS NULL DESC, name ASC");
}

// The template id is checked as a text but not looked up here. Title and template are required,
// and the rest falls back to null or zero.
Result<AnswerBody> create_checklist_template_item(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto template_arg = TRY(args.required<std::string>("templateId"));
    auto title_arg = TRY(args.required<std::string>("title"));
    auto description_arg = TRY(args.optional<std::string>("description"));
    auto sort_order = TRY(args.optional<std::int64_t>("sortOrder"));
    auto required = TRY(args.optional<bool>("required"));
    auto metadata_arg = TRY(args.optional<std::string>("metadataJson"));
    auto template_id = TRY(required_workspace_text(template_arg, "template_id"));
    auto title = TRY(required_workspace_text(title_arg, "title"));
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("checklist_template_item"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Numbers and flags get a definite value instead of null: without `sortOrder` and `required`
    // both columns hold 0, and a `required` of true holds 1. The flag is converted to an integer
    // because FieldValue has no boolean alternative.
    const RecordValues record{id,
                              template_id,
                              title,
                              field(optional_workspace_text(description_arg)),
                              sort_order.value_or(0),
                              std::int64_t{required.value_or(false) ? 1 : 0},
                              field(optional_workspace_text(metadata_arg)),
                              now,
                              now};
    TRY(insert_record(connection, checklist_template_item_record, record));
    // The answer is built from the stored values, so it shows the defaults filled in, such as a
    // sort order of 0, and not merely what the caller sent.
    return record_answer(checklist_template_item_record, record);
}

}  // namespace

// Items have a create command but no list command, so the answer to creation is where a caller of
// these commands learns an item's id.
void register_template_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade) {
    add_workspace_command(table, "create_template", create_template, upgrade);
    add_workspace_command(table, "list_templates", list_templates, upgrade);
    add_workspace_command(table, "create_checklist_template", create_checklist_template, upgrade);
    add_workspace_command(table, "list_checklist_templates", list_checklist_templates, upgrade);
    add_workspace_command(table, "create_checklist_template_item", create_checklist_template_item, upgrade);
}

}  // namespace tovik::workspace
