#include "campaigns/campaign_runtime.h"

#include <nlohmann/json.hpp>

#include "campaigns/campaign_definition.h"
#include "campaigns/campaign_program_rows.h"
#include "campaigns/campaign_tables.h"
#include "json/parse.h"
#include "json/value_helpers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"

namespace tovik::campaigns {

namespace {

using nlohmann::json;

Result<json> read_schedule_entry(const store::Row& row) {
    return json{{"slotId", TRY(row.text(0))},
                {"nextRunAt", tovik::json::integer_or_null(TRY(row.optional_integer(1)))},
                {"lastScheduledFor", tovik::json::integer_or_null(TRY(row.optional_integer(2)))}};
}

Result<json> read_occurrence_entry(const store::Row& row) {
    const std::string slot_id = TRY(row.text(1));
    json title = nullptr;
    if (auto slot = find_campaign_slot(tovik::json::parse_json_or_empty_object(TRY(row.text(9))), slot_id))
        if (slot->contains("title") && (*slot)["title"].is_string())
            title = (*slot)["title"];
    return json{{"id", TRY(row.text(0))},
                {"slotId", slot_id},
                {"sequenceNumber", TRY(row.integer(2))},
                {"slotTitle", std::move(title)},
                {"versionNumber", TRY(row.integer(3))},
                {"scheduledFor", tovik::json::integer_or_null(TRY(row.optional_integer(4)))},
                {"status", TRY(row.text(5))},
                {"createdAt", TRY(row.integer(6))},
                {"updatedAt", TRY(row.integer(7))}};
}

json snapshot_member(const json& snapshot, const char* key) {
    return snapshot.is_object() && snapshot.contains(key) ? snapshot[key] : json(nullptr);
}

Result<json> read_task_run_entry(const store::Row& row) {
    const json snapshot = tovik::json::parse_json_or_empty_object(TRY(row.text(6)));
    const json decisions = tovik::json::parse_or_discarded(TRY(row.text(5)));
    const json depends_on = tovik::json::parse_or_discarded(TRY(row.text(7)));
    const json result = tovik::json::decoded_or(TRY(row.optional_text(11)), nullptr);
    return json{{"assignmentId", TRY(row.text(0))},
                {"workerId", tovik::json::text_or_null(TRY(row.optional_text(1)))},
                {"taskName", tovik::json::text_or_null(TRY(row.optional_text(2)))},
                {"workerRunId", tovik::json::text_or_null(TRY(row.optional_text(3)))},
                {"status", TRY(row.text(4))},
                {"taskKind", snapshot_member(snapshot, "taskKind")},
                {"decisions", decisions.is_discarded() ? json::object() : decisions},
                {"campaignDirection", snapshot_member(snapshot, "campaignDirection")},
                {"slotOccurrenceNumber", snapshot_member(snapshot, "slotOccurrenceNumber")},
                {"dependsOn", depends_on.is_discarded() ? json::array() : depends_on},
                {"error", tovik::json::text_or_null(TRY(row.optional_text(8)))},
                {"createdAt", TRY(row.integer(9))},
                {"updatedAt", TRY(row.integer(10))},
                {"result", result},
                {"resultStepId", tovik::json::text_or_null(TRY(row.optional_text(12)))}};
}

// The last completed step with output of the task run's worker run, for its result.
constexpr const char* k_last_output =
    "(SELECT s.%s FROM worker_step_runs s WHERE s.worker_run_id=t.worker_run_id AND s.status='completed' AND "
    "s.output_json IS NOT NULL ORDER BY s.position DESC LIMIT 1)";

std::string last_output(const char* column) {
    std::string text = k_last_output;
    text.replace(text.find("%s"), 2, column);
    return text;
}

json optional_number(const std::optional<std::int64_t>& value) { return tovik::json::integer_or_null(value); }

}  // namespace

Result<json> get_campaign_runtime(std::string_view id, const std::optional<std::string>& occurrence_id,
                                  const std::optional<records::CampaignHistoryPage>& page) {
    auto connection = TRY(open_campaign_database());
    // Every read sees one state while the scheduler plans and settles; nothing is written,
    // so the transaction always ends by rolling back.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    const std::uint64_t size = page && page->size ? page->size->value : k_campaign_history_page_size;
    std::optional<std::int64_t> through;
    if (page && page->through)
        through = *page->through;

    json campaign = TRY(load_campaign_program(connection, id));
    auto schedule_query = TRY(connection.prepare("SELECT slot_id,next_run_at,last_scheduled_for FROM "
                                                 "campaign_slot_schedule_state WHERE campaign_id=?1 ORDER BY slot_id"));
    TRY(schedule_query.bind_all(id));
    json schedules = json::array();
    for (auto& entry : TRY(store::list_rows(schedule_query, read_schedule_entry)))
        schedules.push_back(std::move(entry));

    if (size == 0 || size > k_campaign_history_page_size || (through && *through < 1))
        return fail("Choose a valid campaign history page.");
    const auto limit = static_cast<std::int64_t>(size);

    std::optional<std::int64_t> selected_sequence;
    if (occurrence_id) {
        auto sequence = TRY(store::query_row(
            connection, "SELECT sequence_number FROM campaign_occurrences WHERE campaign_id=?1 AND id=?2",
            [](const store::Row& row) { return row.integer(0); }, id, *occurrence_id));
        if (!sequence)
            return fail("This run does not belong to the selected campaign.");
        selected_sequence = *sequence;
    }
    auto latest = TRY(store::query_row(
        connection, "SELECT max(sequence_number) FROM campaign_occurrences WHERE campaign_id=?1",
        [](const store::Row& row) { return row.optional_integer(0); }, id));
    std::int64_t bound = through ? *through : latest && *latest ? **latest : 0;
    if (selected_sequence) {
        const std::int64_t newer = TRY(store::query_integer(
            connection,
            "SELECT COUNT(*) FROM (SELECT 1 FROM campaign_occurrences WHERE campaign_id=?1 AND sequence_number>?2 AND "
            "sequence_number<=?3 LIMIT ?4)",
            id, *selected_sequence, bound, limit));
        if (*selected_sequence > bound || newer >= limit)
            bound = *selected_sequence;
    }

    auto occurrence_query = TRY(connection.prepare(
        "SELECT o.id,o.slot_id,o.sequence_number,v.version_number,o.scheduled_for,o.status,o.created_at,o.updated_at,"
        "o.campaign_version_id,v.definition_json FROM campaign_occurrences o JOIN campaign_program_versions v ON "
        "v.id=o.campaign_version_id WHERE o.campaign_id=?1 AND o.sequence_number<=?2 ORDER BY o.sequence_number DESC "
        "LIMIT ?3"));
    TRY(occurrence_query.bind_all(id, bound, limit + 1));
    auto entries = TRY(store::list_rows(occurrence_query, read_occurrence_entry));
    std::optional<std::int64_t> older_through;
    if (entries.size() > size) {
        older_through = entries.back()["sequenceNumber"].get<std::int64_t>();
        entries.pop_back();
    }
    const std::int64_t top = entries.empty() ? bound : entries.front()["sequenceNumber"].get<std::int64_t>();
    auto newer_through = TRY(store::query_row(
        connection,
        "SELECT max(sequence_number) FROM (SELECT sequence_number FROM campaign_occurrences WHERE campaign_id=?1 AND "
        "sequence_number>?2 ORDER BY sequence_number LIMIT ?3)",
        [](const store::Row& row) { return row.optional_integer(0); }, id, top, limit));

    std::optional<std::string> selected = occurrence_id;
    if (!selected && !entries.empty())
        selected = entries.front()["id"].get<std::string>();
    json task_runs = json::array();
    if (selected) {
        auto task_query = TRY(connection.prepare(
            "SELECT t.assignment_id,t.worker_id,w.name,t.worker_run_id,t.status,t.decisions_json,"
            "t.input_snapshot_json,t.depends_on_json,t.error_message,t.created_at,t.updated_at," +
            last_output("output_json") + "," + last_output("plan_step_id") +
            " FROM campaign_occurrence_task_runs t LEFT JOIN workers w ON w.id=t.worker_id WHERE t.occurrence_id=?1 "
            "ORDER BY t.created_at,t.assignment_id"));
        TRY(task_query.bind_all(*selected));
        for (auto& entry : TRY(store::list_rows(task_query, read_task_run_entry)))
            task_runs.push_back(std::move(entry));
    }

    json occurrences = json::array();
    for (auto& entry : entries)
        occurrences.push_back(std::move(entry));
    return json{{"campaign", std::move(campaign)},
                {"schedules", std::move(schedules)},
                {"occurrences", std::move(occurrences)},
                {"history",
                 {{"olderThrough", optional_number(older_through)},
                  {"newerThrough", optional_number(newer_through ? *newer_through : std::nullopt)},
                  {"followingLatest", !through && !occurrence_id}}},
                {"selectedOccurrenceId", tovik::json::text_or_null(selected)},
                {"taskRuns", std::move(task_runs)}};
}

}  // namespace tovik::campaigns
