// Directed links between two entities, and resources attached to one entity. Both are
// only added: the same link or resource may be stored any number of times.

#include <cstdint>
#include <optional>
#include <string>

#include "workspace/command_groups.h"
#include "workspace/record_helpers.h"
#include "workspace/record_kinds.h"

namespace tovik::workspace {
namespace {

using platform::shell::AnswerBody;

// Stores one link and answers with the values it has just built; the row is not read back. Every
// argument is fetched before the first one is trimmed, so a failed fetch of targetId is reported
// ahead of a blank sourceType.
Result<AnswerBody> create_entity_link(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto source_type_arg = TRY(args.required<std::string>("sourceType"));
    auto source_id_arg = TRY(args.required<std::string>("sourceId"));
    auto target_type_arg = TRY(args.required<std::string>("targetType"));
    auto target_id_arg = TRY(args.required<std::string>("targetId"));
    auto relationship_arg = TRY(args.required<std::string>("relationshipType"));
    auto metadata_arg = TRY(args.optional<std::string>("metadataJson"));
    // The labels name the stored columns, not the camelCase argument keys: a blank sourceId fails
    // with "source_id is required".
    auto source_type = TRY(required_workspace_text(source_type_arg, "source_type"));
    auto source_id = TRY(required_workspace_text(source_id_arg, "source_id"));
    auto target_type = TRY(required_workspace_text(target_type_arg, "target_type"));
    auto target_id = TRY(required_workspace_text(target_id_arg, "target_id"));
    auto relationship = TRY(required_workspace_text(relationship_arg, "relationship_type"));
    // Blank metadata becomes null. Other text is only trimmed; it is not parsed as JSON here.
    auto metadata = optional_workspace_text(metadata_arg);
    // The clock and the identifier come before the database is opened, so a failure in either
    // leaves the store untouched.
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("link"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Values go by position and must keep the order of k_entity_link. The first seven are text or
    // null, so swapping source and target would compile, insert and answer without an error.
    const RecordValues record{id, source_type, source_id, target_type, target_id, relationship, field(metadata), now};
    // This has to succeed before the answer is built, because record_answer works from memory and
    // would describe a row that was not stored.
    TRY(insert_record(connection, entity_link_record, record));
    return record_answer(entity_link_record, record);
}

// The links leaving the entity and those arriving at it, as stored (never reversed); a
// link from the entity to itself is one row and listed once.
Result<AnswerBody> list_entity_links(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto entity = TRY(read_entity_ref(args));
    auto connection = TRY(open_workspace_database(upgrade));
    // ?1 and ?2 each occur twice in the statement but are bound once, so two arguments serve both
    // sides of the OR. The id settles the order of links made in the same millisecond; as it is a
    // digest, that order is stable but does not tell which came first.
    return list_answer(connection, entity_link_record,
                       "SELECT " + select_list(entity_link_record) +
                           " FROM entity_links WHERE (source_type = ?1 AND source_id = ?2)"
                           " OR (target_type = ?1 AND target_id = ?2) ORDER BY created_at DESC, id DESC",
                       entity.type, entity.id);
}

// Works like create_entity_link. localPath and externalUrl are both optional and independent: with
// neither given, the resource is stored with null in both columns.
Result<AnswerBody> create_attached_resource(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto type_arg = TRY(args.required<std::string>("entityType"));
    auto id_arg = TRY(args.required<std::string>("entityId"));
    auto resource_type_arg = TRY(args.required<std::string>("resourceType"));
    auto title_arg = TRY(args.required<std::string>("title"));
    auto path_arg = TRY(args.optional<std::string>("localPath"));
    auto url_arg = TRY(args.optional<std::string>("externalUrl"));
    auto metadata_arg = TRY(args.optional<std::string>("metadataJson"));
    auto entity_type = TRY(required_workspace_text(type_arg, "entity_type"));
    auto entity_id = TRY(required_workspace_text(id_arg, "entity_id"));
    auto resource_type = TRY(required_workspace_text(resource_type_arg, "resource_type"));
    auto title = TRY(required_workspace_text(title_arg, "title"));
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("resource"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Ten values in the order of k_attached_resource. The same `now` fills created_at and
    // updated_at, so a new row has equal times.
    const RecordValues record{id,
                              entity_type,
                              entity_id,
                              resource_type,
                              title,
                              field(optional_workspace_text(path_arg)),
                              field(optional_workspace_text(url_arg)),
                              field(optional_workspace_text(metadata_arg)),
                              now,
                              now};
    TRY(insert_record(connection, attached_resource_record, record));
    return record_answer(attached_resource_record, record);
}

Result<AnswerBody> list_attached_resources(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto entity = TRY(read_entity_ref(args));
    auto connection = TRY(open_workspace_database(upgrade));
    // Sorted by the last update, unlike links, whose record has no updated_at column.
    return list_answer(connection, attached_resource_record,
                       "SELECT " + select_list(attached_resource_record) +
                           " FROM attached_resources WHERE entity_type = ?1 AND entity_id = ?2"
                           " ORDER BY updated_at DESC, id DESC",
                       entity.type, entity.id);
}

}  // namespace

// The handlers share one signature, which lets them be added in the same way. A new command needs
// a line here as well as its function.
void register_link_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade) {
    add_workspace_command(table, "create_entity_link", create_entity_link, upgrade);
    add_workspace_command(table, "list_entity_links", list_entity_links, upgrade);
    add_workspace_command(table, "create_attached_resource", create_attached_resource, upgrade);
    add_workspace_command(table, "list_attached_resources", list_attached_resources, upgrade);
}

}  // namespace tovik::workspace
