/*
 * Builds the campaign detail view from several queries inside one read transaction. It loads the
 * program and slot schedules, then settles the highest sequence number the history page may show,
 * from the cursor, the selected occurrence or the latest one. That bound drives the occurrence
 * page and the cursors to its neighbours. The selected occurrence, or else the newest on the page,
 * decides which task runs are read. Row readers turn the columns into entries by position, so each
 * query and its reader must change together.
 */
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

Result<records::CampaignScheduleEntry> read_schedule_entry(const store::Row& row) {
    return records::CampaignScheduleEntry{TRY(row.text(0)), TRY(row.optional_integer(1)),
                                          TRY(row.optional_integer(2))};
}

// The title is looked up in the definition of the version the occurrence ran under (column 9), so
// renaming a slot in a later version leaves the history as it was. When the slot or a text title
// is missing, `slot_title` keeps its default.
Result<records::CampaignOccurrenceEntry> read_occurrence_entry(const store::Row& row) {
    records::CampaignOccurrenceEntry entry;
    entry.id = TRY(row.text(0));
    entry.slot_id = TRY(row.text(1));
    if (auto slot = find_campaign_slot(tovik::json::parse_json_or_empty_object(TRY(row.text(9))), entry.slot_id))
        if (slot->contains("title") && (*slot)["title"].is_string())
            entry.slot_title = (*slot)["title"].get<std::string>();
    entry.sequence_number = TRY(row.integer(2));
    entry.version_number = TRY(row.integer(3));
    entry.scheduled_for = TRY(row.optional_integer(4));
    entry.status = TRY(row.text(5));
    entry.created_at = TRY(row.integer(6));
    entry.updated_at = TRY(row.integer(7));
    return entry;
}

// The `contains` test is required: indexing a const JSON object with an absent key is undefined
// behaviour. Absent members become JSON null.
json snapshot_member(const json& snapshot, const char* key) {
    return snapshot.is_object() && snapshot.contains(key) ? snapshot[key] : json(nullptr);
}

// Unreadable stored JSON does not fail the page: the snapshot falls back to {}, the decisions to
// {} and the dependencies to []. A column of the wrong type still fails the whole read.
Result<records::CampaignTaskRunEntry> read_task_run_entry(const store::Row& row) {
    const json snapshot = tovik::json::parse_json_or_empty_object(TRY(row.text(6)));
    const json decisions = tovik::json::parse_or_discarded(TRY(row.text(5)));
    const json depends_on = tovik::json::parse_or_discarded(TRY(row.text(7)));
    records::CampaignTaskRunEntry entry;
    entry.assignment_id = TRY(row.text(0));
    entry.worker_id = TRY(row.optional_text(1));
    entry.task_name = TRY(row.optional_text(2));
    entry.worker_run_id = TRY(row.optional_text(3));
    entry.status = TRY(row.text(4));
    entry.task_kind = snapshot_member(snapshot, "taskKind");
    entry.decisions = decisions.is_discarded() ? json::object() : decisions;
    entry.campaign_direction = snapshot_member(snapshot, "campaignDirection");
    entry.slot_occurrence_number = snapshot_member(snapshot, "slotOccurrenceNumber");
    entry.depends_on = depends_on.is_discarded() ? json::array() : depends_on;
    entry.error = TRY(row.optional_text(8));
    entry.created_at = TRY(row.integer(9));
    entry.updated_at = TRY(row.integer(10));
    entry.result = tovik::json::decoded_or(TRY(row.optional_text(11)), nullptr);
    entry.result_step_id = TRY(row.optional_text(12));
    return entry;
}

// The last completed step with output of the task run's worker run, for its result.
constexpr const char* k_last_output =
    "(SELECT s.%s FROM worker_step_runs s WHERE s.worker_run_id=t.worker_run_id AND s.status='completed' AND "
    "s.output_json IS NOT NULL ORDER BY s.position DESC LIMIT 1)";

// A column name cannot be a bound parameter, so it is put into the SQL text. Pass only fixed
// names, as the two calls below do, never input. The subquery expects the outer query to call the
// task run table `t`.
std::string last_output(const char* column) {
    std::string text = k_last_output;
    text.replace(text.find("%s"), 2, column);
    return text;
}

}  // namespace

Result<records::CampaignRuntimeView> get_campaign_runtime(std::string_view id,
                                                          const std::optional<std::string>& occurrence_id,
                                                          const std::optional<records::CampaignHistoryPage>& page) {
    auto connection = TRY(open_campaign_database());
    // Every read sees one state while the scheduler plans and settles; nothing is written,
    // so the transaction always ends by rolling back.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    const std::uint64_t size = page && page->size ? page->size->value : k_campaign_history_page_size;
    std::optional<std::int64_t> through;
    if (page && page->through)
        through = *page->through;

    records::CampaignRuntimeView view;
    view.campaign = TRY(load_campaign_program(connection, id));
    auto schedule_query = TRY(connection.prepare("SELECT slot_id,next_run_at,last_scheduled_for FROM "
                                                 "campaign_slot_schedule_state WHERE campaign_id=?1 ORDER BY slot_id"));
    TRY(schedule_query.bind_all(id));
    view.schedules = TRY(store::list_rows(schedule_query, read_schedule_entry));

    // Checked after the program is loaded, so an unknown campaign is reported before a bad page.
    // Once past this test the size is 1 to 50, which makes the cast to a signed limit exact and
    // `limit + 1` harmless.
    if (size == 0 || size > k_campaign_history_page_size || (through && *through < 1))
        return fail("Choose a valid campaign history page.");
    const auto limit = static_cast<std::int64_t>(size);

    std::optional<std::int64_t> selected_sequence;
    if (occurrence_id) {
        // Matching on the campaign as well as the id keeps an occurrence of another campaign from
        // being shown here; the task run query below filters by occurrence alone and relies on
        // this.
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
    // `max` over no rows still yields one row holding NULL, hence the two levels of optional. A
    // campaign without occurrences gets the bound 0.
    std::int64_t bound = through ? *through : latest && *latest ? **latest : 0;
    if (selected_sequence) {
        // Counts the occurrences between the selected one and the bound, stopping at the page
        // size, to learn whether the selection would fall off the page. With 50 per page and a
        // bound of 200, run 180 has 20 newer ones and the page stays at 200. Run 120 reaches the
        // limit of 50, so the page starts at 120 instead.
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
    // One row more than the page is requested, to learn whether an older page exists without
    // another query.
    TRY(occurrence_query.bind_all(id, bound, limit + 1));
    view.occurrences = TRY(store::list_rows(occurrence_query, read_occurrence_entry));
    auto& entries = view.occurrences;
    // The extra row becomes the cursor and is dropped from this page. With 50 per page and rows
    // 200 down to 150, the page shows 200 to 151 and `older_through` is 150, where the next page
    // begins.
    if (entries.size() > size) {
        view.history.older_through = entries.back().sequence_number;
        entries.pop_back();
    }
    const std::int64_t top = entries.empty() ? bound : entries.front().sequence_number;
    // Takes the nearest newer occurrences in ascending order and uses the highest as the cursor,
    // so the newer page adjoins this one. With 120 on top, it collects 121 to 170 and answers 170.
    // Taking the highest number overall would jump straight to the latest page. With nothing
    // newer, the result is NULL and the cursor stays empty.
    auto newer_through = TRY(store::query_row(
        connection,
        "SELECT max(sequence_number) FROM (SELECT sequence_number FROM campaign_occurrences WHERE campaign_id=?1 AND "
        "sequence_number>?2 ORDER BY sequence_number LIMIT ?3)",
        [](const store::Row& row) { return row.optional_integer(0); }, id, top, limit));

    view.history.newer_through = newer_through ? *newer_through : std::nullopt;
    // True only when the caller fixed neither a cursor nor an occurrence, so the page was placed
    // by the latest run.
    view.history.following_latest = !through && !occurrence_id;

    std::optional<std::string>& selected = view.selected_occurrence_id;
    selected = occurrence_id;
    if (!selected && !entries.empty())
        selected = entries.front().id;
    if (selected) {
        // The LEFT JOIN keeps task runs whose worker row is gone or was never set; their task name
        // is then empty.
        auto task_query = TRY(connection.prepare(
            "SELECT t.assignment_id,t.worker_id,w.name,t.worker_run_id,t.status,t.decisions_json,"
            "t.input_snapshot_json,t.depends_on_json,t.error_message,t.created_at,t.updated_at," +
            last_output("output_json") + "," + last_output("plan_step_id") +
            " FROM campaign_occurrence_task_runs t LEFT JOIN workers w ON w.id=t.worker_id WHERE t.occurrence_id=?1 "
            "ORDER BY t.created_at,t.assignment_id"));
        TRY(task_query.bind_all(*selected));
        view.task_runs = TRY(store::list_rows(task_query, read_task_run_entry));
    }
    return view;
}

}  // namespace tovik::campaigns
