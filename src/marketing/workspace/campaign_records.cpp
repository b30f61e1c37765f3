/*
 * Builds a worker's campaigns, each with its nested occurrences, from one joined query. Every
 * result row carries the campaign in columns 0 to 9 and one occurrence in columns 10 to 20; the
 * row loop starts a campaign when the id changes and appends occurrences to the last one. The
 * select list and the two row readers share these positions, so they must change together.
 */
#include "marketing/workspace/campaign_records.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketing/workspace/record_readers.h"
#include "store/sqlite/database.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::marketing {

namespace {

const nlohmann::json& media_policy_fallback() {
    static const nlohmann::json value = {{"mode", "reference_preferred"}};
    return value;
}

// The latest run of an occurrence is the newest of its execution's runs that a campaign
// program started; the index on worker_runs(workflow_execution_id, created_at) serves both.
constexpr std::string_view k_latest_run_occurrence =
    "(SELECT wr.campaign_occurrence_id FROM worker_runs wr WHERE wr.workflow_execution_id=o.workflow_execution_id "
    "AND wr.campaign_occurrence_id IS NOT NULL ORDER BY wr.created_at DESC LIMIT 1)";
// The join skips runs whose program occurrence has no row, and gives NULL when no run is left.
constexpr std::string_view k_latest_run_number =
    "(SELECT co.sequence_number FROM worker_runs wr JOIN campaign_occurrences co ON co.id=wr.campaign_occurrence_id "
    "WHERE wr.workflow_execution_id=o.workflow_execution_id AND wr.campaign_occurrence_id IS NOT NULL "
    "ORDER BY wr.created_at DESC LIMIT 1)";

// Runs once per campaign, on its first row. Policy text that does not parse is replaced by a
// default, so one damaged policy does not fail the whole list.
Result<nlohmann::json> read_campaign(const store::Row& row) {
    nlohmann::json campaign = nlohmann::json::object();
    campaign["id"] = TRY(row.text(0));
    campaign["name"] = TRY(row.text(1));
    campaign["status"] = TRY(row.text(2));
    campaign["ctaMode"] = TRY(row.text(3));
    campaign["ctaText"] = json::text_or_null(TRY(row.optional_text(4)));
    campaign["mediaPolicy"] = store::parse_json_column(TRY(row.text(5))).value_or(media_policy_fallback());
    campaign["copyPolicy"] = store::parse_json_column(TRY(row.text(6))).value_or(default_copy_policy());
    campaign["visualPolicy"] = store::parse_json_column(TRY(row.text(7))).value_or(default_visual_policy());
    campaign["createdAt"] = TRY(row.integer(8));
    campaign["updatedAt"] = TRY(row.integer(9));
    campaign["occurrences"] = nlohmann::json::array();
    return campaign;
}

// Called only when column 10 holds an id. The other columns are read as optional and given a
// default or null.
Result<nlohmann::json> read_occurrence(const store::Row& row) {
    nlohmann::json occurrence = nlohmann::json::object();
    occurrence["id"] = TRY(row.text(10));
    occurrence["workflowExecutionId"] = TRY(row.optional_text(11)).value_or("");
    std::int64_t sequence = TRY(row.optional_integer(12)).value_or(0);
    occurrence["sequenceNumber"] = sequence;
    occurrence["scheduledFor"] = json::integer_or_null(TRY(row.optional_integer(13)));
    occurrence["status"] = TRY(row.optional_text(14)).value_or("preparing");
    occurrence["brief"] = TRY(json_column_or(row, 15, nlohmann::json::object()));
    occurrence["draftId"] = json::text_or_null(TRY(row.optional_text(16)));
    occurrence["createdAt"] = json::integer_or_null(TRY(row.optional_integer(17)));
    occurrence["updatedAt"] = json::integer_or_null(TRY(row.optional_integer(18)));
    occurrence["programOccurrenceId"] = json::text_or_null(TRY(row.optional_text(19)));
    // With sequence number 4 and a program number of 2 this gives 2; without a program number it
    // gives 4.
    occurrence["runNumber"] = TRY(row.optional_integer(20)).value_or(sequence);
    return occurrence;
}

}  // namespace

const nlohmann::json& default_copy_policy() {
    static const nlohmann::json policy = {{"mode", "prepare"}};
    return policy;
}

const nlohmann::json& default_visual_policy() {
    static const nlohmann::json policy = {{"allowOnImageText", false}, {"mode", "reference_preferred"}};
    return policy;
}

Result<std::vector<nlohmann::json>> read_marketing_campaigns(store::Database& connection, std::string_view worker_id) {
    // SQLite refuses to prepare a statement that names a missing table, so the table is looked up
    // before the SQL is put together.
    bool has_programs = TRY(store::query_bool(
        connection, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='campaign_occurrences'"));
    std::string sql =
        "SELECT c.id,c.name,c.status,c.cta_mode,c.cta_text,c.media_policy_json,c.copy_policy_json,"
        "c.visual_policy_json,c.created_at,c.updated_at,o.id,o.workflow_execution_id,o.sequence_number,"
        "o.scheduled_for,o.status,o.brief_json,o.draft_id,o.created_at,o.updated_at,";
    sql += k_latest_run_occurrence;
    sql += ",";
    // The NULL keeps column 20 in place, so read_occurrence works the same with or without the
    // table.
    sql += has_programs ? k_latest_run_number : std::string_view("NULL");
    // The left join keeps campaigns that have no occurrences. Ordering by c.id after the creation
    // time matters: two campaigns made in the same millisecond would otherwise mix their rows, and
    // the loop below would list one of them twice.
    sql += " FROM marketing_campaigns c LEFT JOIN marketing_campaign_occurrences o ON o.campaign_id=c.id "
           "WHERE c.worker_id=?1 ORDER BY c.created_at,c.id,o.sequence_number DESC";
    store::Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(worker_id));
    std::vector<nlohmann::json> campaigns;
    while (TRY(statement.step())) {
        store::Row row = statement.row();
        std::string campaign_id = TRY(row.text(0));
        // Comparing with the last campaign is enough because the rows arrive grouped.
        if (campaigns.empty() || campaigns.back()["id"] != campaign_id)
            campaigns.push_back(TRY(read_campaign(row)));
        // A campaign without occurrences yields one row with NULL here, and its array stays empty.
        if (TRY(row.optional_text(10)))
            campaigns.back()["occurrences"].push_back(TRY(read_occurrence(row)));
    }
    return campaigns;
}

}  // namespace tovik::marketing
