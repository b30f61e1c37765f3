/*
 * Plans campaign work as rows: one occurrence for a slot and one task run for each of its
 * assignments, with the input that task starts from. The schedule path works out the due and the
 * following time first, then opens an immediate transaction, moves the slot's schedule row on and
 * plans the occurrence before it commits. The planning function opens no transaction of its own.
 * Its run number and rotation come from counts over existing rows, so they hold only while the
 * caller's write lock keeps other writers out.
 */
#include "campaigns/occurrence_planning.h"

#include <nlohmann/json.hpp>

#include "campaigns/campaign_definition.h"
#include "campaigns/slot_schedules.h"
#include "json/writer.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "workers/schedules/schedule_rules.h"

namespace tovik::campaigns {

namespace {

using nlohmann::json;

// Answers a reference into `object`, or to one shared null when the key is missing or `object` is
// no object. Callers therefore need only a type test, but `object` must outlive the result, so
// never pass a temporary.
const json& member_or_null(const json& object, std::string_view key) {
    static const json null_value;
    if (!object.is_object())
        return null_value;
    auto found = object.find(key);
    return found != object.end() ? *found : null_value;
}

// A missing or non-string id becomes empty text here instead of a failure.
std::string text_or_empty(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace

// The order matters: look for an existing occurrence, take the numbers, insert the occurrence,
// then its task runs. A failure part way leaves the rows written so far in the caller's
// transaction, which must then not be committed.
Result<std::string> plan_campaign_occurrences(store::Database& connection, std::string_view campaign_id,
                                              std::string_view version_id, const json& slot,
                                              const json& shared_decisions,
                                              std::optional<std::int64_t> scheduled_for, std::int64_t now) {
    const std::string slot_id = text_or_empty(member_or_null(slot, "id"));
    // In SQL a null `scheduled_for` equals nothing, not even another null, so a run without a time
    // never matches here and goes on to be planned.
    if (auto existing = TRY(store::query_row(connection,
                                             "SELECT id FROM campaign_occurrences WHERE campaign_id=?1 AND "
                                             "campaign_version_id=?2 AND slot_id=?3 AND scheduled_for=?4",
                                             store::read_text_row, campaign_id, version_id, slot_id, scheduled_for)))
        return *existing;
    // Numbers run through the whole campaign, not each slot: after runs 1 and 2 of one slot, the
    // first run of another is 3. The maximum is used because a count could repeat a number: with
    // only rows 1 and 3 left, a count would give 3 again, the maximum gives 4.
    const std::int64_t sequence = TRY(store::query_integer(
        connection, "SELECT COALESCE(MAX(sequence_number),0)+1 FROM campaign_occurrences WHERE campaign_id=?1",
        campaign_id));
    // Must be read before the insert below, or the new row would count itself and shift the
    // rotation by one. Versions are not told apart, so a new version carries the rotation on
    // instead of starting it over.
    const std::int64_t slot_count = TRY(store::query_integer(
        connection, "SELECT COUNT(*) FROM campaign_occurrences WHERE campaign_id=?1 AND slot_id=?2", campaign_id,
        slot_id));
    // Campaign "c1" with sequence 4 gives "c1-run-4"; the id is unique as long as the sequence is.
    const std::string occurrence_id = std::string(campaign_id) + "-run-" + std::to_string(sequence);
    TRY(store::execute(connection,
                       "INSERT INTO campaign_occurrences(id,campaign_id,campaign_version_id,slot_id,sequence_number,"
                       "scheduled_for,status,created_at,updated_at)VALUES(?1,?2,?3,?4,?5,?6,'planned',?7,?7)",
                       occurrence_id, campaign_id, version_id, slot_id, sequence, scheduled_for, now));

    // A slot without an assignment list still gets its occurrence, just with no task runs.
    const json& assignments = member_or_null(slot, "assignments");
    if (!assignments.is_array())
        return occurrence_id;
    for (const json& assignment : assignments) {
        const std::string assignment_id = text_or_empty(member_or_null(assignment, "id"));
        const json& own = member_or_null(assignment, "decisions");
        // A copy, because the direction is laid over it below and the definition in `slot` must
        // stay as it is.
        json decisions = own.is_object() ? own : json::object();
        json direction = nullptr;
        const json& variants = member_or_null(assignment, "decisionVariants");
        if (variants.is_array() && !variants.empty()) {
            const auto total = static_cast<std::int64_t>(variants.size());
            // With three variants and four earlier occurrences, 4 % 3 = 1 picks the second
            // variant, shown to readers as number 2 of 3. The test for an empty list above keeps
            // the divisor from being zero.
            const std::int64_t index = slot_count % total;
            const json& chosen = variants[static_cast<std::size_t>(index)];
            // The overlay is shallow: {"tone":"warm","length":2} with the change {"tone":"dry"}
            // becomes {"tone":"dry","length":2}, while a nested object is replaced whole. A
            // variant without a decisions object changes nothing but is still recorded as the
            // direction.
            if (const json& changes = member_or_null(chosen, "decisions"); changes.is_object())
                for (const auto& [key, value] : changes.items())
                    decisions[key] = value;
            direction = {{"id", member_or_null(chosen, "id")},
                         {"index", index},
                         {"label", member_or_null(chosen, "label")},
                         {"number", index + 1},
                         {"total", total}};
        }
        // Stays empty when the assignment names no worker or one that has no row, so the task run
        // is planned without a worker instead of failing the occurrence.
        std::optional<std::string> worker_id;
        if (const json& named = member_or_null(assignment, "workerId"); named.is_string())
            worker_id = TRY(store::query_row(connection, "SELECT id FROM workers WHERE id=?1", store::read_text_row,
                                             named.get<std::string>()));
        // The merged decisions and the shared ones are kept apart, so a reader of the snapshot can
        // tell them from each other. The slot's occurrence number counts from 1: four earlier runs
        // give 5.
        json snapshot = {{"campaignDirection", direction},
                         {"campaignId", campaign_id},
                         {"campaignVersionId", version_id},
                         {"decisions", decisions},
                         {"scheduledFor", scheduled_for ? json(*scheduled_for) : json(nullptr)},
                         {"sharedDecisions", shared_decisions},
                         {"slotId", member_or_null(slot, "id")},
                         {"slotOccurrenceNumber", slot_count + 1},
                         {"slotTitle", member_or_null(slot, "title")},
                         {"taskKind", member_or_null(assignment, "taskKind")},
                         {"workerId", worker_id ? json(*worker_id) : json(nullptr)}};
        TRY(store::execute(connection,
                           "INSERT INTO campaign_occurrence_task_runs(occurrence_id,assignment_id,worker_id,status,"
                           "decisions_json,depends_on_json,input_snapshot_json,created_at,updated_at)VALUES(?1,?2,?3,"
                           "'planned',?4,?5,?6,?7,?7)",
                           occurrence_id, assignment_id, worker_id, tovik::json::to_text(decisions),
                           tovik::json::to_text(member_or_null(assignment, "dependsOn")),
                           tovik::json::to_text(snapshot), now));
    }
    return occurrence_id;
}

// Everything that depends on the schedule alone is computed before the transaction, which keeps
// the write lock short.
Result<bool> advance_campaign_slot_schedule(store::Database& connection, std::string_view campaign_id,
                                            std::string_view version_id, const json& slot,
                                            const json& shared_decisions, std::int64_t due, std::int64_t now) {
    const json& schedule = member_or_null(slot, "schedule");
    auto read = TRY(read_campaign_schedule(schedule));
    // For a slot that runs each hour, due at 9:00 and reached at 11:30, this gives 11:00, and the
    // next run below is 12:00; 9:00 and 10:00 get no occurrence.
    const std::int64_t scheduled_for = workers::latest_due_run_at(read.type, read.configuration, due, now);
    // Counted from the planned time, not from `now`. An empty result is stored as null, which no
    // later `next_run_at=?7` can match, so the slot stops firing.
    const std::optional<std::int64_t> next = TRY(next_campaign_slot_run(schedule, scheduled_for));

    // Immediate takes the write lock at once, so the update and the counts read while planning see
    // no other writer in between.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    const json& id = member_or_null(slot, "id");
    if (!id.is_string())
        return false;
    // `due` acts as the claim: of two passes that read the same time, the first replaces it and
    // the second matches no row. The EXISTS part refuses a program that was paused or given
    // another version since the caller read it.
    TRY(store::execute(connection,
                       "UPDATE campaign_slot_schedule_state SET last_scheduled_for=?4,next_run_at=?5,updated_at=?6 "
                       "WHERE campaign_id=?1 AND campaign_version_id=?2 AND slot_id=?3 AND next_run_at=?7 AND "
                       "EXISTS(SELECT 1 FROM campaign_programs c WHERE c.id=?1 AND c.active_version_id=?2 AND "
                       "c.status='active')",
                       campaign_id, version_id, id.get<std::string>(), scheduled_for, next, now, due));
    // Must directly follow the update, since it reports the rows changed by the latest statement.
    if (connection.changes() == 0)
        return false;
    // Shares the transaction with the update, so a slot cannot move on without its occurrence, nor
    // an occurrence appear while the slot stays due.
    TRY(plan_campaign_occurrences(connection, campaign_id, version_id, slot, shared_decisions, scheduled_for, now));
    TRY(transaction.commit());
    return true;
}

}  // namespace tovik::campaigns
