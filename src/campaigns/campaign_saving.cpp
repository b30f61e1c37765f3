/*
 * Saves campaign programs and changes their status, keeping definitions as numbered versions. A
 * save validates the input, finds or makes the program id, writes the program row, adds a version
 * when the definition text changed, points the program at it and refreshes the slot schedules. The
 * two public entry points wrap such work in an immediate transaction, commit, and then read the
 * program back. `save_campaign_program` and the version insert work on the caller's connection and
 * leave the commit to the caller.
 */
#include "campaigns/campaign_saving.h"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_definition.h"
#include "campaigns/campaign_program_rows.h"
#include "campaigns/campaign_tables.h"
#include "campaigns/slot_schedules.h"
#include "json/parse.h"
#include "json/writer.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "support/text.h"

namespace tovik::campaigns {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 4> k_program_statuses = {"draft", "active", "paused", "completed"};
constexpr std::array<std::string_view, 4> k_creation_modes = {"guided", "manual", "described", "legacy_adapter"};

bool one_of(const auto& values, std::string_view value) { return std::ranges::find(values, value) != values.end(); }

// The version a program currently points at, with its stored text for comparison against a new
// save.
struct ActiveVersion {
    std::string id;
    std::string definition;
};

Result<ActiveVersion> read_active_version(const store::Row& row) {
    return ActiveVersion{TRY(row.text(0)), TRY(row.text(1))};
}

// An explicit id wins, then the program already stored under the external pair, then a new id of
// "campaign_" and 32 hex digits. The external pair is looked up only when both halves are given.
// Saving the same external item again without an id therefore updates its program.
Result<std::string> resolve_program_id(store::Database& connection, const records::SaveCampaignBlueprintInput& input) {
    std::optional<std::string> found;
    if (input.external_kind && input.external_id)
        found = TRY(store::query_row(connection,
                                     "SELECT id FROM campaign_programs WHERE external_kind=?1 AND external_id=?2",
                                     store::read_text_row, *input.external_kind, *input.external_id));
    if (input.id)
        return *input.id;
    if (found)
        return *found;
    auto made = TRY(store::query_row(connection, "SELECT 'campaign_'||lower(hex(randomblob(16)))", store::read_text_row));
    return made.value_or(std::string());
}

}  // namespace

// Numbers run per campaign from 1: after versions 1 and 2 of "campaign_ab" the next id is
// "campaign_ab-v3". The number is read and used in two statements, so call this inside a write
// transaction, or two writers could pick the same one. The new version is not made active here.
Result<std::string> insert_campaign_program_version(store::Database& connection, std::string_view campaign_id,
                                                    std::string_view creation_mode, std::string_view definition_json,
                                                    std::int64_t now) {
    auto number = TRY(store::query_integer(
        connection, "SELECT COALESCE(MAX(version_number),0)+1 FROM campaign_program_versions WHERE campaign_id=?1",
        campaign_id));
    std::string id = std::string(campaign_id) + "-v" + std::to_string(number);
    TRY(store::execute(connection,
                       "INSERT INTO campaign_program_versions(id,campaign_id,version_number,creation_mode,"
                       "definition_json,created_at)VALUES(?1,?2,?3,?4,?5,?6)",
                       id, campaign_id, number, creation_mode, definition_json, now));
    return id;
}

// Must run in the caller's write transaction: the checks and the writes belong together, and a
// failure after the first write has to undo it. All refusals with their own sentence come before
// the first write.
Result<std::string> save_campaign_program(store::Database& connection, const records::SaveCampaignBlueprintInput& input,
                                          std::int64_t now) {
    if (!one_of(k_program_statuses, input.status))
        return fail("Choose a supported campaign status");
    if (!one_of(k_creation_modes, input.creation_mode))
        return fail("Choose how this campaign was created");
    const std::string name(support::trim_white_space(input.name));
    if (name.empty() || name.size() > 120)
        return fail("Give the campaign a name under 120 characters");
    // An active "legacy_adapter" program is saved with the ordinary checks only; any other mode
    // must pass the activation checks to be saved as active.
    const bool activating = input.status == "active" && input.creation_mode != "legacy_adapter";
    json definition = TRY(validate_campaign_definition(
        input.definition, activating ? DefinitionCheck::activating : DefinitionCheck::saving));

    // Uses the ids of the normalized definition, the one that will be stored. An assignment
    // without a text worker id adds nothing to this list.
    for (const auto& worker_id : definition_worker_ids(definition))
        if (TRY(store::query_integer(connection, "SELECT COUNT(*) FROM workers WHERE id=?1", worker_id)) == 0)
            return fail("A Campaign references a Task that no longer exists");

    const std::string id = TRY(resolve_program_id(connection, input));
    // When the editor sends the state it started from, the stored version, status and name must
    // all still match it. An id with no row yet fails this too. Without a base, the save
    // overwrites whatever is there.
    if (input.base &&
        !TRY(store::query_bool(connection,
                               "SELECT EXISTS(SELECT 1 FROM campaign_programs WHERE id=?1 AND active_version_id=?2 AND "
                               "status=?3 AND name=?4)",
                               id, input.base->version_id, input.base->status, input.base->name)))
        return fail("This campaign changed while you were editing. Reopen it to review the latest version.");

    // The row is written before its version, whose insert needs the campaign id;
    // `active_version_id` follows in the update below. When the id exists, its creation time and
    // external pair are kept.
    TRY(store::execute(connection,
                       "INSERT INTO campaign_programs(id,name,status,external_kind,external_id,created_at,updated_at)"
                       "VALUES(?1,?2,?3,?4,?5,?6,?6)ON CONFLICT(id)DO UPDATE SET name=excluded.name,"
                       "status=excluded.status,updated_at=excluded.updated_at",
                       id, name, input.status, input.external_kind, input.external_id, now));

    // The writer sorts every object's keys, so the same definition always gives the same
    // text and an unchanged save adds no version.
    const std::string text = tovik::json::to_text(definition);
    // A new program has no active version yet, so the join finds nothing and a first version is
    // inserted below.
    auto active = TRY(store::query_row(connection,
                                       "SELECT v.id,v.definition_json FROM campaign_programs c JOIN "
                                       "campaign_program_versions v ON v.id=c.active_version_id WHERE c.id=?1",
                                       read_active_version, id));
    // Saving only a new name or status keeps the version. The creation mode is stored with a
    // version, so it takes effect only when a new one is added.
    std::string version_id = active && active->definition == text
                                 ? active->id
                                 : TRY(insert_campaign_program_version(connection, id, input.creation_mode, text, now));
    TRY(store::execute(connection,
                       "UPDATE campaign_programs SET active_version_id=?2,schedule_error=NULL,updated_at=?3 WHERE id=?1",
                       id, version_id, now));
    // Comes last because it is given only the id and the time, so the new status and active
    // version must already be in the rows.
    TRY(refresh_campaign_slot_schedules(connection, id, now));
    return id;
}

// The inner block ends the transaction and closes its connection before the program is read back
// through a connection of its own. An early return leaves the transaction uncommitted.
Result<records::CampaignProgram> save_campaign_blueprint(const records::SaveCampaignBlueprintInput& input) {
    std::string id;
    {
        auto connection = TRY(open_campaign_database());
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        id = TRY(save_campaign_program(connection, input, store::now_ms()));
        TRY(transaction.commit());
    }
    return get_campaign_blueprint(id);
}

// Changes the status without adding a version. For an id with no row the update touches nothing,
// and the final read answers "Campaign not found".
Result<records::CampaignProgram> set_campaign_status(const records::SetCampaignStatusInput& input) {
    if (!one_of(k_program_statuses, input.status))
        return fail("Choose a supported Campaign status");
    {
        auto connection = TRY(open_campaign_database());
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        // Only activation needs the definition to pass again; pausing or completing works even
        // when the stored definition would no longer be accepted.
        if (input.status == "active") {
            auto text = store::query_row(connection,
                                         "SELECT v.definition_json FROM campaign_programs c JOIN "
                                         "campaign_program_versions v ON v.id=c.active_version_id WHERE c.id=?1",
                                         store::read_text_row, input.id);
            if (!text || !*text)
                return fail("Campaign not found");
            // Unlike the page reader, which falls back to {}, activation refuses text that cannot
            // be parsed.
            auto parsed = tovik::json::parse(**text);
            if (!parsed)
                return fail("Campaign definition could not be read");
            // Only the verdict matters here: the normalized copy is dropped and the stored text
            // stays as it is.
            TRY(validate_campaign_definition(*parsed, DefinitionCheck::activating));
        }
        const std::int64_t now = store::now_ms();
        TRY(store::execute(connection,
                           "UPDATE campaign_programs SET status=?2,schedule_error=NULL,updated_at=?3 WHERE id=?1",
                           input.id, input.status, now));
        TRY(refresh_campaign_slot_schedules(connection, input.id, now));
        TRY(transaction.commit());
    }
    return get_campaign_blueprint(input.id);
}

}  // namespace tovik::campaigns
