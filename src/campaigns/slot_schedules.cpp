/*
 * Keeps the stored next run of each campaign slot in line with the program's active version. One
 * query finds active programs whose stamp differs from that version, and the refresh then drops,
 * keeps, computes or prunes their rows. The stamp is written last, or cleared together with the
 * rows, so it vouches for them only if the caller runs the whole refresh in one transaction. A
 * definition that cannot run pauses its program, which also takes it out of that query.
 */
#include "campaigns/slot_schedules.h"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_definition.h"
#include "json/parse.h"
#include "json/value_equality.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/query.h"
#include "workers/schedules/schedule_rules.h"

namespace tovik::campaigns {

namespace {

using nlohmann::json;

struct ActiveProgram {
    std::string status;
    std::string version_id;
    std::string definition;
};

// Columns are read by position, so their order must match the SELECT in the refresh.
Result<ActiveProgram> read_active_program(const store::Row& row) {
    return ActiveProgram{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
}

// An empty `next_run_at` belongs to a row whose schedule has no further run of its own; that is
// not the same as a slot without a row.
struct StoredSlot {
    std::string version_id;
    std::optional<std::int64_t> next_run_at;
};

Result<StoredSlot> read_stored_slot(const store::Row& row) {
    return StoredSlot{TRY(row.text(0)), TRY(row.optional_integer(1))};
}

// Whether an older version has a slot of the same id and an equal schedule (1 and 1.0
// differ; the order of keys does not matter).
bool slot_schedule_unchanged(const json& slot, const json& older_slots) {
    // The older definition was only parsed, not validated, so its shape is tested here step by
    // step.
    if (!older_slots.is_array())
        return false;
    const json& id = slot.contains("id") ? slot["id"] : json(nullptr);
    const json schedule = slot.contains("schedule") ? slot["schedule"] : json(nullptr);
    for (const json& older : older_slots) {
        // The search goes on after a slot with the right id but another schedule; one full match
        // anywhere in the list is enough. A missing id or schedule compares as null.
        if (!older.is_object() || !tovik::json::values_equal(older.contains("id") ? older["id"] : json(nullptr), id))
            continue;
        if (tovik::json::values_equal(older.contains("schedule") ? older["schedule"] : json(nullptr), schedule))
            return true;
    }
    return false;
}

// A program's rows go with its stamp: a program made active again, even with the same
// version, has no rows and must be refreshed by the next pass.
Result<> drop_slot_schedules(store::Database& connection, std::string_view campaign_id) {
    // The null test spares the program row a write when its stamp is already clear.
    TRY(store::execute(connection,
                       "UPDATE campaign_programs SET slot_schedule_version_id=NULL WHERE id=?1 AND "
                       "slot_schedule_version_id IS NOT NULL",
                       campaign_id));
    return store::execute(connection, "DELETE FROM campaign_slot_schedule_state WHERE campaign_id=?1", campaign_id);
}

// Leaving the "active" status is what ends the matter: with its stamp cleared, a program still
// active would come up again at each pass. The result is a success, so the caller goes on to
// commit the pause and its reason.
Result<> pause_campaign(store::Database& connection, std::string_view campaign_id, std::string_view reason,
                        std::int64_t now) {
    TRY(store::execute(connection, "UPDATE campaign_programs SET status='paused',schedule_error=?2,updated_at=?3 "
                                   "WHERE id=?1",
                       campaign_id, reason, now));
    return drop_slot_schedules(connection, campaign_id);
}

}  // namespace

Result<std::optional<std::int64_t>> next_campaign_slot_run(const json& schedule, std::int64_t after) {
    auto read = TRY(read_campaign_schedule(schedule));
    return workers::compute_next_run_at(read.type, read.configuration, after);
}

// IS NOT treats null as a value, so a program with a null stamp is found. With <> the comparison
// would be null and a new program would never get its rows.
Result<std::vector<std::string>> programs_behind_their_slot_schedules(store::Database& connection) {
    auto query = TRY(connection.prepare(
        "SELECT id FROM campaign_programs WHERE status='active' AND slot_schedule_version_id IS NOT "
        "active_version_id"));
    return store::list_rows(query, store::read_text_row);
}

Result<> refresh_campaign_slot_schedules(store::Database& connection, std::string_view campaign_id,
                                         std::int64_t now) {
    // The join also gives no row for a program whose active version is unset or has no row; it is
    // then left alone just like an unknown id.
    auto program = TRY(store::query_row(connection,
                                        "SELECT c.status,c.active_version_id,v.definition_json FROM campaign_programs c "
                                        "JOIN campaign_program_versions v ON v.id=c.active_version_id WHERE c.id=?1",
                                        read_active_program, campaign_id));
    if (!program)
        return {};
    // Tested before the definition is parsed, so an unreadable definition cannot pause or
    // otherwise change a program that is not active.
    if (program->status != "active")
        return drop_slot_schedules(connection, campaign_id);
    auto parsed = tovik::json::parse(program->definition);
    if (!parsed)
        return pause_campaign(connection, campaign_id, "Campaign definition could not be read", now);
    // The loop below reads "slots", "id" and "schedule" without tests of its own and relies on
    // this validation; it walks the validated value, not the parsed one.
    auto definition = validate_campaign_definition(*parsed, DefinitionCheck::activating);
    if (!definition)
        return pause_campaign(connection, campaign_id, definition.error(), now);

    for (const json& slot : (*definition)["slots"]) {
        const std::string slot_id = slot["id"].get<std::string>();
        auto stored = TRY(store::query_row(connection,
                                           "SELECT campaign_version_id,next_run_at FROM campaign_slot_schedule_state "
                                           "WHERE campaign_id=?1 AND slot_id=?2",
                                           read_stored_slot, campaign_id, slot_id));
        // The row already follows this version, and its next run may have moved on since.
        // Computing it again could drop a run that is due.
        if (stored && stored->version_id == program->version_id)
            continue;
        // Two levels are needed: the outer one says whether the old time is kept, the inner one is
        // that time, which may be none. With a single level, a kept "no further run" would look
        // like a changed schedule and be computed anew.
        std::optional<std::optional<std::int64_t>> kept;
        if (stored) {
            auto older_text = TRY(store::query_row(
                connection, "SELECT definition_json FROM campaign_program_versions WHERE id=?1 AND campaign_id=?2",
                store::read_text_row, stored->version_id, campaign_id));
            // Unlike an unreadable active definition, a missing or unreadable older one fails the
            // refresh and pauses nothing, so the caller must not commit.
            if (!older_text)
                return fail("The campaign version of a slot schedule is missing");
            auto older = TRY(tovik::json::parse(*older_text));
            // The kept time may already be past: a slot due at 9:00 whose version changes at 9:05
            // stays due for 9:00. Computed afresh at 9:05, that run would be lost.
            if (older.is_object() && older.contains("slots") && slot_schedule_unchanged(slot, older["slots"]))
                kept = stored->next_run_at;
        }
        // A schedule due at this very millisecond counts as due.
        std::optional<std::int64_t> next_run = kept ? *kept : TRY(next_campaign_slot_run(slot["schedule"], now - 1));
        // The conflict key leaves out the version, so a slot has one row that is moved from
        // version to version.
        TRY(store::execute(connection,
                           "INSERT INTO campaign_slot_schedule_state(campaign_id,campaign_version_id,slot_id,"
                           "next_run_at,updated_at)VALUES(?1,?2,?3,?4,?5)ON CONFLICT(campaign_id,slot_id)DO UPDATE "
                           "SET campaign_version_id=excluded.campaign_version_id,next_run_at=excluded.next_run_at,"
                           "updated_at=excluded.updated_at",
                           campaign_id, program->version_id, slot_id, next_run, now));
    }

    // Slots of the current version are up to date by now; what remains are rows of slots the
    // version no longer has. Their ids are collected into a list before the first delete, so no
    // row is removed under a running SELECT.
    const std::vector<std::string> current = definition_slot_ids(*definition);
    auto stored_query = TRY(connection.prepare("SELECT slot_id FROM campaign_slot_schedule_state WHERE campaign_id=?1"));
    TRY(stored_query.bind_all(campaign_id));
    for (const auto& stored_id : TRY(store::list_rows(stored_query, store::read_text_row)))
        if (std::ranges::find(current, stored_id) == current.end())
            TRY(store::execute(connection, "DELETE FROM campaign_slot_schedule_state WHERE campaign_id=?1 AND slot_id=?2",
                               campaign_id, stored_id));
    // The stamp says the rows now follow this version, so the tick passes the program by
    // until its active version changes (idx_campaign_program_schedule_behind).
    return store::execute(connection,
                          "UPDATE campaign_programs SET slot_schedule_version_id=?2 WHERE id=?1 AND "
                          "slot_schedule_version_id IS NOT ?2",
                          campaign_id, program->version_id);
}

}  // namespace tovik::campaigns
