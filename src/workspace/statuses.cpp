// Status definitions, unique by scope and value, and the one current status of an entity.
// Both creates are upserts on their natural key, answered as read back.

#include <cstdint>
#include <optional>
#include <string>

#include "workspace/command_groups.h"
#include "workspace/record_helpers.h"
#include "workspace/record_kinds.h"

namespace tovik::workspace {
namespace {

using platform::shell::AnswerBody;

// A repeated definition takes every new value, absent ones as their defaults, except the
// metadata, which only given metadata replaces.
constexpr const char* k_status_definition_upsert =
    "ON CONFLICT(scope, value) DO UPDATE SET label = excluded.label, color = excluded.color, "
    "sort_order = excluded.sort_order, is_terminal = excluded.is_terminal, "
    "metadata_json = COALESCE(excluded.metadata_json, status_definitions.metadata_json), "
    "updated_at = excluded.updated_at";

// A new status replaces the entity's definition and note (an absent note clears it).
constexpr const char* k_entity_status_upsert =
    "ON CONFLICT(entity_type, entity_id) DO UPDATE SET status_definition_id = excluded.status_definition_id, "
    "note = excluded.note, updated_at = excluded.updated_at";

// Shared by the set and get commands, so both answer in the same form. An entity without a status
// is a normal case and answers null. At most one row can match, because the upsert's conflict
// target requires a unique index on entity_type and entity_id.
Result<AnswerBody> read_entity_status(store::Database& connection, const std::string& entity_type,
                                      const std::string& entity_id) {
    return row_answer(connection, entity_status_record, NoRow::null,
                      "SELECT " + select_list(entity_status_record) +
                          " FROM entity_statuses WHERE entity_type = ?1 AND entity_id = ?2",
                      entity_type, entity_id);
}

// Creates a definition or, for a scope and value already stored, redefines it. Only scope, value
// and label are required. A redefinition must repeat the optional settings it wants to keep: if
// "done" is stored with sort order 3 and a color, a repeat without them leaves sort order 0 and a
// null color, while its stored metadata survives.
Result<AnswerBody> create_status_definition(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto scope_arg = TRY(args.required<std::string>("scope"));
    auto value_arg = TRY(args.required<std::string>("value"));
    auto label_arg = TRY(args.required<std::string>("label"));
    auto color_arg = TRY(args.optional<std::string>("color"));
    auto sort_order = TRY(args.optional<std::int64_t>("sortOrder"));
    auto is_terminal = TRY(args.optional<bool>("isTerminal"));
    auto metadata_arg = TRY(args.optional<std::string>("metadataJson"));
    auto scope = TRY(required_workspace_text(scope_arg, "scope"));
    auto value = TRY(required_workspace_text(value_arg, "value"));
    auto label = TRY(required_workspace_text(label_arg, "label"));
    const std::int64_t now = TRY(workspace_now_ms());
    // This id is used only if the row is new. The upsert does not assign id, so a repeated
    // definition keeps the one that entity statuses may already refer to.
    auto id = TRY(new_workspace_record_id("status"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Insert and read back form one unit, so no other writer can change the definition between
    // them.
    return in_one_transaction(connection, [&]() -> Result<AnswerBody> {
        // FieldValue has no boolean alternative, so the terminal flag is stored as an integer:
        // true gives 1, false or absent gives 0. An absent sort order also gives 0.
        TRY(insert_record(connection, status_definition_record,
                          {id, scope, value, label, field(optional_workspace_text(color_arg)), sort_order.value_or(0),
                           std::int64_t{is_terminal.value_or(false) ? 1 : 0},
                           field(optional_workspace_text(metadata_arg)), now, now},
                          k_status_definition_upsert));
        // Looked up by the natural key, not by the id made above: after a conflict that id belongs
        // to no row, and a search for it would fail with "Query returned no rows".
        return row_answer(connection, status_definition_record, NoRow::fail,
                          "SELECT " + select_list(status_definition_record) +
                              " FROM status_definitions WHERE scope = ?1 AND value = ?2",
                          scope, value);
    });
}

Result<AnswerBody> list_status_definitions(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto scope_arg = TRY(args.required<std::string>("scope"));
    auto scope = TRY(required_workspace_text(scope_arg, "scope"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Definitions created without a sort order hold 0, so they come after negative orders and
    // before positive ones: orders 2, absent and -1 are listed as -1, 0, 2. Label and then id
    // settle equal orders.
    return list_answer(connection, status_definition_record,
                       "SELECT " + select_list(status_definition_record) +
                           " FROM status_definitions WHERE scope = ?1 ORDER BY sort_order ASC, label ASC, id ASC",
                       scope);
}

// An entity holds one status at a time, so setting a second overwrites the first and no trace of
// the earlier one is kept in this table. The row's id stays that of the first status set, since
// the upsert does not assign it.
Result<AnswerBody> set_entity_status(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto type_arg = TRY(args.required<std::string>("entityType"));
    auto id_arg = TRY(args.required<std::string>("entityId"));
    auto definition_arg = TRY(args.required<std::string>("statusDefinitionId"));
    auto note_arg = TRY(args.optional<std::string>("note"));
    auto entity_type = TRY(required_workspace_text(type_arg, "entity_type"));
    auto entity_id = TRY(required_workspace_text(id_arg, "entity_id"));
    auto definition_id = TRY(required_workspace_text(definition_arg, "status_definition_id"));
    auto note = optional_workspace_text(note_arg);
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("entity_status"));
    auto connection = TRY(open_workspace_database(upgrade));
    return in_one_transaction(connection, [&]() -> Result<AnswerBody> {
        // This record has a single time column, which the upsert also moves forward. A null note
        // reaches the row through excluded.note, so leaving the note out removes the earlier one.
        TRY(insert_record(connection, entity_status_record,
                          {id, entity_type, entity_id, definition_id, field(note), now}, k_entity_status_upsert));
        // The row was written just above in the same transaction, so the null answer of this
        // helper does not arise here; it serves get_entity_status.
        return read_entity_status(connection, entity_type, entity_id);
    });
}

// A read of one statement, so it needs no transaction. Null tells the caller that no status is
// set, which is distinct from a failure.
Result<AnswerBody> get_entity_status(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto entity = TRY(read_entity_ref(args));
    auto connection = TRY(open_workspace_database(upgrade));
    return read_entity_status(connection, entity.type, entity.id);
}

}  // namespace

// The read helper is not registered: it takes an open connection and is reached through the set
// and get commands.
void register_status_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade) {
    add_workspace_command(table, "create_status_definition", create_status_definition, upgrade);
    add_workspace_command(table, "list_status_definitions", list_status_definitions, upgrade);
    add_workspace_command(table, "set_entity_status", set_entity_status, upgrade);
    add_workspace_command(table, "get_entity_status", get_entity_status, upgrade);
}

}  // namespace tovik::workspace
