/*
 * Builds one filtered page of the request log. Filters append SQL clauses and their values side by
 * side, and the values are bound by position afterwards, so both must grow in the same order. Each
 * row becomes a log entry whose request mode is derived from the provider id. The query asks for
 * one row more than the page holds, which tells whether another page follows.
 */
#include "ai/inspector_request_list.h"

#include <algorithm>
#include <variant>

#include <nlohmann/json.hpp>

#include "ai/inspector_values.h"
#include "json/parse.h"
#include "store/sqlite/statement.h"
#include "support/text.h"

namespace tovik::ai {

namespace {

using Parameter = std::variant<std::string, std::int64_t>;

// A filter made up only of white space counts as not set.
bool has_text(const std::optional<std::string>& value) {
    return value && !support::trim_white_space(*value).empty();
}

// Missing text, invalid JSON, a value that isn't an object and an outcome that isn't a string all
// give no outcome instead of an error, so one odd row can't fail the page. {"outcome":"passed"}
// gives "passed".
std::optional<std::string> validation_outcome_of(const std::optional<std::string>& validation_json) {
    if (!validation_json)
        return std::nullopt;
    nlohmann::json value = tovik::json::parse_or_discarded(*validation_json);
    // Also covers a failed parse, since a discarded value is not an object.
    if (!value.is_object())
        return std::nullopt;
    auto outcome = value.find("outcome");
    if (outcome == value.end() || !outcome->is_string())
        return std::nullopt;
    return outcome->get<std::string>();
}

// Reads by position: 17 is the EXISTS test for a replay record, 18 the cost receipt, and 19 and 20
// the columns appended after it.
Result<records::AiRequestLogEntry> read_log_entry(const store::Row& row) {
    records::AiRequestLogEntry entry;
    entry.id = TRY(row.text(0));
    entry.timestamp = TRY(row.integer(1));
    entry.skill_id = TRY(row.text(2));
    entry.skill_version = TRY(row.integer(3));
    entry.prompt_id = TRY(row.text(4));
    entry.prompt_version = TRY(row.integer(5));
    entry.provider_id = TRY(row.text(6));
    entry.model_id = TRY(row.text(7));
    entry.routing_reason = TRY(row.text(8));
    entry.status = TRY(row.text(9));
    entry.validation_outcome = validation_outcome_of(TRY(row.optional_text(10)));
    entry.retry_count = TRY(row.integer(11));
    entry.duration_ms = TRY(row.optional_integer(12));
    entry.estimated_cost_usd = TRY(row.optional_real(13));
    entry.actual_cost_usd = TRY(row.optional_real(14));
    entry.cost_unknown = TRY(row.integer(15)) != 0;
    entry.error_category = TRY(row.optional_text(16));
    entry.has_replay = TRY(row.boolean(17));
    entry.cost_receipt = tovik::json::parse_or_discarded(TRY(row.text(18)));
    // A receipt that doesn't parse becomes an empty list here, whereas load_ai_inspector_request
    // fails on it.
    if (entry.cost_receipt.is_discarded())
        entry.cost_receipt = nlohmann::json::array();
    entry.provider_attempt_count = TRY(row.integer(19));
    entry.blocked_policy_layer = TRY(row.optional_text(20));
    // The live filter in list_ai_inspector_requests names the same three ids. Both places must
    // change together, or an entry's mode would disagree with the filter that found it. Provider
    // "mock" gives mode "mock"; an id outside the list gives "live".
    constexpr std::string_view local_modes[] = {"mock", "replay", "deterministic"};
    entry.request_mode = std::ranges::find(local_modes, entry.provider_id) != std::end(local_modes)
                             ? entry.provider_id
                             : "live";
    return entry;
}

}  // namespace

Result<records::AiInspectorRequestPage> list_ai_inspector_requests(store::Database& connection,
                                                                   const records::AiInspectorFilters& filters) {
    std::string sql =
        "SELECT r.id,r.created_at,r.skill_id,r.skill_version,r.prompt_id,r.prompt_version,r.provider_id,r.model_id,"
        "r.routing_reason,r.status,r.validation_json,r.retry_count,r.latency_ms,u.estimated_cost_usd,u.actual_cost_usd,"
        "r.cost_unknown,r.error_category,EXISTS(SELECT 1 FROM ai_replay_records replay WHERE "
        "replay.source_request_id=r.id),";
    sql.append(k_cost_receipt_subselect)
        .append(",r.provider_attempt_count,r.blocked_policy_layer FROM ai_requests r LEFT JOIN ai_usage_records u ON "
                "u.request_id=r.id WHERE 1=1");
    // Holds one value for each placeholder, in the order in which the placeholders appear in the
    // SQL.
    std::vector<Parameter> parameters;
    if (has_text(filters.search)) {
        sql.append(" AND (r.id LIKE ? OR r.skill_id LIKE ? OR r.provider_id LIKE ? OR r.model_id LIKE ? OR "
                   "r.routing_reason LIKE ?)");
        // The search text is trimmed first, so " abc " becomes "%abc%".
        const std::string pattern = std::string("%").append(support::trim_white_space(*filters.search)).append("%");
        // Five copies, one for each LIKE above; adding a column to the search means raising this
        // count too.
        parameters.insert(parameters.end(), 5, pattern);
    }
    // Only the fixed clause goes into the SQL text, while the value is bound. It is bound
    // untrimmed and must equal the column.
    for (const auto& [value, clause] : {std::pair{&filters.skill, " AND r.skill_id=?"},
                                        std::pair{&filters.provider, " AND r.provider_id=?"},
                                        std::pair{&filters.model, " AND r.model_id=?"}})
        if (has_text(*value)) {
            sql.append(clause);
            parameters.emplace_back(**value);
        }
    // An unset optional equals no string, so a missing outcome adds no clause; neither does an
    // unknown one.
    if (filters.outcome == "success")
        sql.append(" AND r.status='completed'");
    else if (filters.outcome == "failure")
        sql.append(" AND r.status<>'completed'");
    if (filters.mode == "live") {
        sql.append(" AND r.provider_id NOT IN ('mock','deterministic','replay')");
    } else if (filters.mode == "mock" || filters.mode == "deterministic" || filters.mode == "replay") {
        sql.append(" AND r.provider_id=?");
        parameters.emplace_back(*filters.mode);
    }
    // False and unset both mean no restriction, not "exclude failures". With this flag and the
    // next both set, a row must satisfy both clauses.
    if (filters.validation_failure.value_or(false))
        sql.append(" AND (r.status='validation_failed' OR r.error_category IN ('malformed_response','schema_mismatch'))");
    if (filters.policy_failure.value_or(false))
        sql.append(" AND (r.status='policy_failed' OR r.error_category LIKE '%policy%' OR r.error_category LIKE "
                   "'%budget%' OR r.error_category IN ('unknown_pricing','cost_limit','cancelled'))");
    const std::uint64_t limit = filters.limit.value_or(100);
    // Keeps the page between 1 and 200 rows: unset gives 100, 0 gives 1 and 500 gives 200.
    const std::uint64_t page_size = limit == 0 ? 1 : std::min<std::uint64_t>(limit, 200);
    const std::uint64_t offset = filters.offset.value_or(0);
    sql.append(" ORDER BY r.created_at DESC LIMIT ? OFFSET ?");
    parameters.emplace_back(static_cast<std::int64_t>(page_size + 1));
    // SQLite integers are signed 64-bit, so a larger offset is capped here instead of turning
    // negative in the cast.
    parameters.emplace_back(static_cast<std::int64_t>(std::min<std::uint64_t>(offset, INT64_MAX)));

    store::Statement statement = TRY(connection.prepare(sql));
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // SQLite counts parameters from 1, the vector from 0. A placeholder inside the cost
        // receipt subselect would shift these positions.
        const int index = static_cast<int>(i) + 1;
        if (auto* text = std::get_if<std::string>(&parameters[i]))
            TRY(statement.bind_text(index, *text));
        else
            TRY(statement.bind_integer(index, std::get<std::int64_t>(parameters[i])));
    }
    records::AiInspectorRequestPage page;
    page.items = TRY(store::list_rows(statement, read_log_entry));
    // With page size 100 and offset 200, 101 rows mean that more follow: the extra one is dropped
    // and next_offset becomes 300. With 100 rows or fewer next_offset isn't set here.
    if (page.items.size() > page_size) {
        page.items.resize(page_size);
        page.next_offset = offset + page_size;
    }
    return page;
}

}  // namespace tovik::ai
