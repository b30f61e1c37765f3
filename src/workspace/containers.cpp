// Workspaces, projects, assets and timeline events: a create and a list for each. Creating
// a child moves its parent's updated_at to the creation time in the transaction of the
// insert, so a failed touch leaves no child behind.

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

// A workspace has no parent to touch, so this is the one create command here that works without an
// explicit transaction.
Result<AnswerBody> create_workspace(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto name_arg = TRY(args.required<std::string>("name"));
    auto description_arg = TRY(args.optional<std::string>("description"));
    auto name = TRY(required_workspace_text(name_arg, "name"));
    auto description = optional_workspace_text(description_arg);
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("workspace"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Values in the column order of workspace_record. The same reading serves as creation and
    // update time, which puts a new workspace at the head of the list until another is touched.
    const RecordValues record{id, name, field(description), now, now};
    TRY(insert_record(connection, workspace_record, record));
    return record_answer(workspace_record, record);
}

// Takes no arguments and returns every workspace. Creating a project updates its workspace, so the
// one that last gained a project moves to the front.
Result<AnswerBody> list_workspaces(const ipc::CommandArgs&, const StoreUpgrade& upgrade) {
    auto connection = TRY(open_workspace_database(upgrade));
    return list_answer(connection, workspace_record,
                       "SELECT " + select_list(workspace_record) + " FROM workspaces ORDER BY updated_at DESC, id DESC");
}

// Prepares the whole record before opening the transaction, so a refused argument, a failing clock
// or a failed id ends the call with nothing written.
Result<AnswerBody> create_project(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto workspace_arg = TRY(args.required<std::string>("workspaceId"));
    auto title_arg = TRY(args.required<std::string>("title"));
    auto type_arg = TRY(args.optional<std::string>("projectType"));
    auto status_arg = TRY(args.optional<std::string>("status"));
    auto description_arg = TRY(args.optional<std::string>("description"));
    auto workspace_id = TRY(required_workspace_text(workspace_arg, "workspace_id"));
    auto title = TRY(required_workspace_text(title_arg, "title"));
    // Type and status are free texts with defaults: a missing or blank type becomes "general" and
    // a missing or blank status "active".
    auto type = optional_workspace_text(type_arg).value_or("general");
    auto status = optional_workspace_text(status_arg).value_or("active");
    auto description = optional_workspace_text(description_arg);
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("project"));
    auto connection = TRY(open_workspace_database(upgrade));
    const RecordValues record{id, workspace_id, title, type, status, field(description), now, now};
    // The lambda borrows the record and ids by reference, which holds because in_one_transaction
    // runs it before this function returns.
    return in_one_transaction(connection, [&]() -> Result<AnswerBody> {
        TRY(insert_record(connection, project_record, record));
        // Reuses the reading stored in the project, so the workspace's updated_at equals the
        // project's creation time exactly. A second reading could differ.
        TRY(store::execute(connection, "UPDATE workspaces SET updated_at = ?2 WHERE id = ?1", workspace_id, now));
        // The answer is built from the values in memory, inside the transaction. If building it
        // fails, the insert and the touch are dropped as well.
        return record_answer(project_record, record);
    });
}

Result<AnswerBody> list_projects(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto workspace_arg = TRY(args.required<std::string>("workspaceId"));
    auto workspace_id = TRY(required_workspace_text(workspace_arg, "workspace_id"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Most recently updated first. Creating an asset or a timeline event moves its project up
    // here, since both commands touch the project.
    return list_answer(connection, project_record,
                       "SELECT " + select_list(project_record) +
                           " FROM projects WHERE workspace_id = ?1 ORDER BY updated_at DESC, id DESC",
                       workspace_id);
}

// An asset hangs on a project and carries no workspace id. Only the project is touched, so adding
// an asset does not change the place of the workspace in list_workspaces.
Result<AnswerBody> create_asset(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto project_arg = TRY(args.required<std::string>("projectId"));
    auto kind_arg = TRY(args.required<std::string>("kind"));
    auto title_arg = TRY(args.required<std::string>("title"));
    auto source_arg = TRY(args.optional<std::string>("source"));
    auto path_arg = TRY(args.optional<std::string>("localPath"));
    auto url_arg = TRY(args.optional<std::string>("externalUrl"));
    auto metadata_arg = TRY(args.optional<std::string>("metadataJson"));
    auto project_id = TRY(required_workspace_text(project_arg, "project_id"));
    auto kind = TRY(required_workspace_text(kind_arg, "kind"));
    auto title = TRY(required_workspace_text(title_arg, "title"));
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("asset"));
    auto connection = TRY(open_workspace_database(upgrade));
    // The optional texts are cleaned while the list is built, so a blank path or address is stored
    // as null, not as empty text. Path, address and metadata are only recorded here: nothing is
    // opened, fetched or parsed.
    const RecordValues record{id,
                              project_id,
                              kind,
                              title,
                              field(optional_workspace_text(source_arg)),
                              field(optional_workspace_text(path_arg)),
                              field(optional_workspace_text(url_arg)),
                              field(optional_workspace_text(metadata_arg)),
                              now,
                              now};
    return in_one_transaction(connection, [&]() -> Result<AnswerBody> {
        TRY(insert_record(connection, asset_record, record));
        // The bound values follow the numbered marks, not the reading order of the SQL: ?1 is the
        // project id and ?2 the time, though ?2 comes first in the text.
        TRY(store::execute(connection, "UPDATE projects SET updated_at = ?2 WHERE id = ?1", project_id, now));
        return record_answer(asset_record, record);
    });
}

Result<AnswerBody> list_project_assets(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto project_arg = TRY(args.required<std::string>("projectId"));
    auto project_id = TRY(required_workspace_text(project_arg, "project_id"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Assets of one project only. The id comes last in the order so that assets with equal update
    // times keep a fixed sequence.
    return list_answer(connection, asset_record,
                       "SELECT " + select_list(asset_record) +
                           " FROM assets WHERE project_id = ?1 ORDER BY updated_at DESC, id DESC",
                       project_id);
}

// Records something that happened in a project, possibly at another time than now. The event's own
// time and the time of recording are kept apart.
Result<AnswerBody> create_timeline_event(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto project_arg = TRY(args.required<std::string>("projectId"));
    auto type_arg = TRY(args.required<std::string>("eventType"));
    auto title_arg = TRY(args.required<std::string>("title"));
    auto description_arg = TRY(args.optional<std::string>("description"));
    auto event_at_arg = TRY(args.optional<std::int64_t>("eventAt"));
    auto metadata_arg = TRY(args.optional<std::string>("metadataJson"));
    auto project_id = TRY(required_workspace_text(project_arg, "project_id"));
    auto event_type = TRY(required_workspace_text(type_arg, "event_type"));
    auto title = TRY(required_workspace_text(title_arg, "title"));
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("event"));
    auto connection = TRY(open_workspace_database(upgrade));
    // A missing eventAt becomes the creation time; a given one is taken as it is, past or future.
    // The list ends with a single time, the creation one, where the other records here have two.
    const RecordValues record{id,
                              project_id,
                              event_type,
                              title,
                              field(optional_workspace_text(description_arg)),
                              event_at_arg.value_or(now),
                              field(optional_workspace_text(metadata_arg)),
                              now};
    return in_one_transaction(connection, [&]() -> Result<AnswerBody> {
        TRY(insert_record(connection, timeline_event_record, record));
        // The project takes the recording time, not the event's. An event recorded at 2000 with
        // eventAt 500 sets the project's updated_at to 2000.
        TRY(store::execute(connection, "UPDATE projects SET updated_at = ?2 WHERE id = ?1", project_id, now));
        return record_answer(timeline_event_record, record);
    });
}

Result<AnswerBody> list_timeline_events(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto project_arg = TRY(args.required<std::string>("projectId"));
    auto project_id = TRY(required_workspace_text(project_arg, "project_id"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Sorted by when events happened, so one entered late falls into its place: with eventAt 500
    // it comes after an event of 1000, even if it was recorded last.
    return list_answer(connection, timeline_event_record,
                       "SELECT " + select_list(timeline_event_record) +
                           " FROM timeline_events WHERE project_id = ?1 ORDER BY event_at DESC, id DESC",
                       project_id);
}

}  // namespace

// The handlers have internal linkage, so this function is the only way for other files to reach
// them.
void register_container_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade) {
    add_workspace_command(table, "create_workspace", create_workspace, upgrade);
    add_workspace_command(table, "list_workspaces", list_workspaces, upgrade);
    add_workspace_command(table, "create_project", create_project, upgrade);
    add_workspace_command(table, "list_projects", list_projects, upgrade);
    add_workspace_command(table, "create_asset", create_asset, upgrade);
    add_workspace_command(table, "list_project_assets", list_project_assets, upgrade);
    add_workspace_command(table, "create_timeline_event", create_timeline_event, upgrade);
    add_workspace_command(table, "list_timeline_events", list_timeline_events, upgrade);
}

}  // namespace tovik::workspace
