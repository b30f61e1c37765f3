// Tags, unique by name, and the tags put on entities. A repeated create or add keeps the
// stored row (its id and created_at) and answers it as read back.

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

// The color and description of an existing name are replaced only by given values.
constexpr const char* k_tag_upsert =
    "ON CONFLICT(name) DO UPDATE SET color = COALESCE(excluded.color, tags.color), "
    "description = COALESCE(excluded.description, tags.description), updated_at = excluded.updated_at";

// The three texts that together identify one tie between an entity and a tag. The conflict target
// in add_entity_tag makes the combination unique, so it is enough to find or delete a tie without
// knowing the tie's own id.
struct EntityTagArgs {
    std::string entity_type;
    std::string entity_id;
    std::string tag_id;
};

// Used by both add and remove, so the two accept the same arguments and apply the same checks; a
// tie that was added can be named for removal in the same way. Braced initialisation runs left to
// right, so the entity type is the first text to be refused.
Result<EntityTagArgs> read_entity_tag_args(const ipc::CommandArgs& args) {
    auto type_arg = TRY(args.required<std::string>("entityType"));
    auto id_arg = TRY(args.required<std::string>("entityId"));
    auto tag_arg = TRY(args.required<std::string>("tagId"));
    return EntityTagArgs{TRY(required_workspace_text(type_arg, "entity_type")),
                         TRY(required_workspace_text(id_arg, "entity_id")),
                         TRY(required_workspace_text(tag_arg, "tag_id"))};
}

// A repeat fills in or replaces details but cannot clear them: with "urgent" stored in red, a call
// giving only a description keeps the red and sets the description. The name is the key, so this
// command cannot rename a tag.
Result<AnswerBody> create_tag(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto name_arg = TRY(args.required<std::string>("name"));
    auto color_arg = TRY(args.optional<std::string>("color"));
    auto description_arg = TRY(args.optional<std::string>("description"));
    auto name = TRY(required_workspace_text(name_arg, "name"));
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("tag"));
    auto connection = TRY(open_workspace_database(upgrade));
    // The read back must see the merged row, which the arguments alone do not give: color or
    // description may come from the stored tag. Sharing a transaction keeps another writer from
    // altering it in between.
    return in_one_transaction(connection, [&]() -> Result<AnswerBody> {
        TRY(insert_record(connection, tag_record,
                          {id, name, field(optional_workspace_text(color_arg)),
                           field(optional_workspace_text(description_arg)), now, now},
                          k_tag_upsert));
        // Searched by name because the new id is discarded when the name already exists.
        return row_answer(connection, tag_record, NoRow::fail,
                          "SELECT " + select_list(tag_record) + " FROM tags WHERE name = ?1", name);
    });
}

// The arguments are ignored: tag records carry no workspace, so every caller gets the same full
// list.
Result<AnswerBody> list_tags(const ipc::CommandArgs&, const StoreUpgrade& upgrade) {
    auto connection = TRY(open_workspace_database(upgrade));
    return list_answer(connection, tag_record,
                       "SELECT " + select_list(tag_record) + " FROM tags ORDER BY name ASC, id ASC");
}

Result<AnswerBody> add_entity_tag(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto tie = TRY(read_entity_tag_args(args));
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("entity_tag"));
    auto connection = TRY(open_workspace_database(upgrade));
    return in_one_transaction(connection, [&]() -> Result<AnswerBody> {
        // Only a clash on these three columns is passed over; a violation of another uniqueness
        // rule still fails the command. Unlike create_tag, a repeat changes nothing in the row,
        // not even a time.
        TRY(insert_record(connection, entity_tag_record, {id, tie.entity_type, tie.entity_id, tie.tag_id, now},
                          "ON CONFLICT(entity_type, entity_id, tag_id) DO NOTHING"));
        // After a repeat this finds the older row, so the answer carries its id and time and not
        // the ones prepared above.
        return row_answer(connection, entity_tag_record, NoRow::fail,
                          "SELECT " + select_list(entity_tag_record) +
                              " FROM entity_tags WHERE entity_type = ?1 AND entity_id = ?2 AND tag_id = ?3",
                          tie.entity_type, tie.entity_id, tie.tag_id);
    });
}

// Takes the tag off the entity; the tag itself stays, whether or not it was on it.
Result<AnswerBody> remove_entity_tag(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto tie = TRY(read_entity_tag_args(args));
    auto connection = TRY(open_workspace_database(upgrade));
    // All three conditions are needed: without the tag id the entity would lose every tag, and
    // without the entity the tag would come off everything. The number of deleted rows is not
    // examined.
    TRY(store::execute(connection, "DELETE FROM entity_tags WHERE entity_type = ?1 AND entity_id = ?2 AND tag_id = ?3",
                       tie.entity_type, tie.entity_id, tie.tag_id));
    // An empty body, which is the null answer, so the caller cannot tell a removed tie from one
    // that was not there.
    return AnswerBody();
}

Result<AnswerBody> list_entity_tags(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto entity = TRY(read_entity_ref(args));
    auto connection = TRY(open_workspace_database(upgrade));
    // Both tables have an id column, so the selected names need the "tags" qualifier; a bare id
    // would be ambiguous and the query would not prepare. The answer holds tag records, so the ids
    // in it are the ones remove_entity_tag expects as `tagId`, not the ids of the ties. The inner
    // join leaves out a tie whose tag row does not exist.
    return list_answer(connection, tag_record,
                       "SELECT " + select_list(tag_record, "tags") +
                           " FROM entity_tags JOIN tags ON tags.id = entity_tags.tag_id"
                           " WHERE entity_tags.entity_type = ?1 AND entity_tags.entity_id = ?2"
                           " ORDER BY tags.name ASC, tags.id ASC",
                       entity.type, entity.id);
}

}  // namespace

// Each handler takes the same two parameters, even list_tags, which needs only the second, because
// add_workspace_command is given them all in one form.
void register_tag_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade) {
    add_workspace_command(table, "create_tag", create_tag, upgrade);
    add_workspace_command(table, "list_tags", list_tags, upgrade);
    add_workspace_command(table, "add_entity_tag", add_entity_tag, upgrade);
    add_workspace_command(table, "remove_entity_tag", remove_entity_tag, upgrade);
    add_workspace_command(table, "list_entity_tags", list_entity_tags, upgrade);
}

}  // namespace tovik::workspace
