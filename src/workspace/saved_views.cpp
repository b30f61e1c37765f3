// Saved views: a named query, filters and sort for one entity type of a workspace, kept and
// listed, never applied.

#include <cstdint>
#include <optional>
#include <string>

#include "workspace/command_groups.h"
#include "workspace/record_helpers.h"
#include "workspace/record_kinds.h"

namespace tovik::workspace {
namespace {

using platform::shell::AnswerBody;

// Filters and sort are stored as the text received: nothing here parses them, so malformed JSON is
// not noticed at this point.
Result<AnswerBody> create_saved_view(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto workspace_arg = TRY(args.required<std::string>("workspaceId"));
    auto name_arg = TRY(args.required<std::string>("name"));
    auto type_arg = TRY(args.required<std::string>("entityType"));
    auto query_arg = TRY(args.optional<std::string>("query"));
    auto filters_arg = TRY(args.optional<std::string>("filtersJson"));
    auto sort_arg = TRY(args.optional<std::string>("sortJson"));
    auto workspace_id = TRY(required_workspace_text(workspace_arg, "workspace_id"));
    auto name = TRY(required_workspace_text(name_arg, "name"));
    auto entity_type = TRY(required_workspace_text(type_arg, "entity_type"));
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("view"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Positional, in the order of saved_view_record's columns. The three optional texts pass
    // through field, which turns an absent one into the null alternative; the two equal times mark
    // a view not yet changed.
    const RecordValues record{id,
                              workspace_id,
                              name,
                              entity_type,
                              field(optional_workspace_text(query_arg)),
                              field(optional_workspace_text(filters_arg)),
                              field(optional_workspace_text(sort_arg)),
                              now,
                              now};
    // A plain insert: a clash with a stored row fails the command instead of updating that row.
    // The answer can therefore be built from the same values without reading them back.
    TRY(insert_record(connection, saved_view_record, record));
    return record_answer(saved_view_record, record);
}

// The workspace is used only as a filter and is not looked up, so an id that matches no view gives
// an empty array and not an error.
Result<AnswerBody> list_saved_views(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto workspace_arg = TRY(args.required<std::string>("workspaceId"));
    auto workspace_id = TRY(required_workspace_text(workspace_arg, "workspace_id"));
    auto connection = TRY(open_workspace_database(upgrade));
    // select_list takes the columns from the same table that read_record uses to read each row,
    // which keeps the two in step when a column is added. The id orders views that share a name.
    return list_answer(connection, saved_view_record,
                       "SELECT " + select_list(saved_view_record) +
                           " FROM saved_views WHERE workspace_id = ?1 ORDER BY name ASC, id ASC",
                       workspace_id);
}

}  // namespace

// The names given here are those the commands are registered under; the handlers themselves are
// not visible outside this file.
void register_saved_view_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade) {
    add_workspace_command(table, "create_saved_view", create_saved_view, upgrade);
    add_workspace_command(table, "list_saved_views", list_saved_views, upgrade);
}

}  // namespace tovik::workspace
