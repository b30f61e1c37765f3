// Locations, and their ties to entities under a relationship type. A location may share
// its name with others; a tie is made once per entity, location and relationship type.

#include <cstdint>
#include <optional>
#include <string>

#include "workspace/command_groups.h"
#include "workspace/record_helpers.h"
#include "workspace/record_kinds.h"

namespace tovik::workspace {
namespace {

using platform::shell::AnswerBody;

// Only the name is required. The text arguments are trimmed and turn into null when blank, while
// the coordinates are numbers and go straight to the double overload of field().
Result<AnswerBody> create_location(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto name_arg = TRY(args.required<std::string>("name"));
    auto city_arg = TRY(args.optional<std::string>("city"));
    auto region_arg = TRY(args.optional<std::string>("region"));
    auto country_arg = TRY(args.optional<std::string>("country"));
    auto timezone_arg = TRY(args.optional<std::string>("timezone"));
    auto latitude = TRY(args.optional<double>("latitude"));
    auto longitude = TRY(args.optional<double>("longitude"));
    auto metadata_arg = TRY(args.optional<std::string>("metadataJson"));
    auto name = TRY(required_workspace_text(name_arg, "name"));
    // One clock reading serves both time columns of the record; new_workspace_record_id takes its
    // own reading for the identifier.
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("location"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Coordinates are kept as given: no range, and one may come without the other.
    const RecordValues record{id,
                              name,
                              field(optional_workspace_text(city_arg)),
                              field(optional_workspace_text(region_arg)),
                              field(optional_workspace_text(country_arg)),
                              field(optional_workspace_text(timezone_arg)),
                              field(latitude),
                              field(longitude),
                              field(optional_workspace_text(metadata_arg)),
                              now,
                              now};
    // No conflict clause is given, so a second call with the same name adds another row under a
    // new identifier.
    TRY(insert_record(connection, location_record, record));
    return record_answer(location_record, record);
}

// Takes no arguments and sets no limit: the answer holds the whole table, the latest update first.
Result<AnswerBody> list_locations(const ipc::CommandArgs&, const StoreUpgrade& upgrade) {
    auto connection = TRY(open_workspace_database(upgrade));
    return list_answer(connection, location_record,
                       "SELECT " + select_list(location_record) + " FROM locations ORDER BY updated_at DESC, id DESC");
}

// Makes the tie if it is new and answers with the stored row either way. Repeating a call
// therefore returns the identifier and created_at of the first tie, not those generated by the
// second call.
Result<AnswerBody> add_entity_location(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto type_arg = TRY(args.required<std::string>("entityType"));
    auto id_arg = TRY(args.required<std::string>("entityId"));
    auto location_arg = TRY(args.required<std::string>("locationId"));
    auto relationship_arg = TRY(args.optional<std::string>("relationshipType"));
    auto entity_type = TRY(required_workspace_text(type_arg, "entity_type"));
    auto entity_id = TRY(required_workspace_text(id_arg, "entity_id"));
    auto location_id = TRY(required_workspace_text(location_arg, "location_id"));
    // Absent and blank both become "related", so "  " and no argument name the same tie. The value
    // must not be null: SQL's `=` does not match null, so the SELECT below would miss the row.
    auto relationship = optional_workspace_text(relationship_arg).value_or("related");
    const std::int64_t now = TRY(workspace_now_ms());
    // Used only if the insert adds a row; when the tie exists already, this identifier is dropped.
    auto id = TRY(new_workspace_record_id("entity_location"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Insert and read share one transaction so that no other connection can delete the tie between
    // the two steps.
    return in_one_transaction(connection, [&]() -> Result<AnswerBody> {
        // The conflict target is the four columns that identify a tie, and the store must have a
        // unique constraint on exactly these for the clause to be accepted. A conflict on them
        // adds nothing and is not an error.
        TRY(insert_record(connection, entity_location_record,
                          {id, entity_type, entity_id, location_id, relationship, now},
                          "ON CONFLICT(entity_type, entity_id, location_id, relationship_type) DO NOTHING"));
        // The lookup uses the four identifying columns because the new id may not have been
        // stored. One row must exist by now, whether just inserted or older, so finding none
        // counts as a failure.
        return row_answer(connection, entity_location_record, NoRow::fail,
                          "SELECT " + select_list(entity_location_record) +
                              " FROM entity_locations WHERE entity_type = ?1 AND entity_id = ?2 AND location_id = ?3"
                              " AND relationship_type = ?4",
                          entity_type, entity_id, location_id, relationship);
    });
}

// A location tied under two relationship types is listed twice.
Result<AnswerBody> list_entity_locations(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto entity = TRY(read_entity_ref(args));
    auto connection = TRY(open_workspace_database(upgrade));
    // Both tables have id and created_at, so the columns need the "locations" qualifier to be
    // unambiguous. The rows are location records: the relationship type is not in the answer. They
    // are sorted by when the tie was made, not by the location's own times, and a tie whose
    // location row is gone drops out of the join.
    return list_answer(connection, location_record,
                       "SELECT " + select_list(location_record, "locations") +
                           " FROM entity_locations JOIN locations ON locations.id = entity_locations.location_id"
                           " WHERE entity_locations.entity_type = ?1 AND entity_locations.entity_id = ?2"
                           " ORDER BY entity_locations.created_at DESC, locations.id DESC",
                       entity.type, entity.id);
}

}  // namespace

// The names given here are the ones the commands are registered under, so renaming a handler
// function does not change them.
void register_location_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade) {
    add_workspace_command(table, "create_location", create_location, upgrade);
    add_workspace_command(table, "list_locations", list_locations, upgrade);
    add_workspace_command(table, "add_entity_location", add_entity_location, upgrade);
    add_workspace_command(table, "list_entity_locations", list_entity_locations, upgrade);
}

}  // namespace tovik::workspace
