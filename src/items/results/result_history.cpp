#include "items/results/result_history.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "items/listings/buyer_watch.h"
#include "items/results/marketing_result_annotation.h"
#include "items/results/result_history_csv.h"
#include "items/results/result_text_index.h"
#include "platform/pending_file.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/row_readers/result_row_readers.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/text.h"

namespace tovik::items {

namespace {

constexpr size_t k_query_limit = 256;
constexpr const char* k_write_failure = "Tovik could not finish writing the CSV. Check the available disk space.";

constexpr std::string_view k_export_columns =
    "SELECT r.title,w.name,coalesce(r.source_url,''),coalesce(r.content,''),\n"
    "coalesce(strftime('%Y-%m-%dT%H:%M:%fZ',r.created_at/1000.0,'unixepoch'),''),\n"
    "r.is_saved,r.is_dismissed FROM worker_results r JOIN workers w ON w.id=r.worker_id\n"
    "JOIN worker_runs wr ON wr.id=r.worker_run_id";

constexpr std::string_view k_newest_first = " ORDER BY r.created_at DESC,r.id DESC";

const char* scope_condition(HistoryScope scope) {
    switch (scope) {
    case HistoryScope::saved:
        return "r.is_saved=1 AND r.is_dismissed=0";
    case HistoryScope::archived:
        return "r.is_dismissed=1";
    case HistoryScope::all:
        break;
    }
    return "1";
}

Result<std::string> trimmed_query(const ResultHistoryFilter& filter) {
    std::string query(support::trim_white_space(filter.query));
    if (support::decode_utf8(query).size() > k_query_limit)
        return fail("Use 256 characters or fewer to search results.");
    return query;
}

// Scope, owner and text match, joined by AND, over the results `r` and their workers `w`.
// Parameters of the history statements: ?1 the task, ?2 the run, ?3 the trimmed query; ?4
// and ?5 the cursor's time and id, ?6 the page limit. `query` is the trimmed query.
std::string filter_condition(const ResultHistoryFilter& filter, std::string_view query) {
    std::string condition = scope_condition(filter.scope);
    condition += " AND ";
    if (filter.run_id)
        condition +=
            "r.worker_id=?1 AND r.worker_run_id IN (SELECT id FROM worker_runs WHERE id=?2 AND worker_id=?1 "
            "UNION ALL SELECT id FROM worker_runs WHERE worker_id=?1 AND workflow_execution_id=("
            "SELECT workflow_execution_id FROM worker_runs WHERE id=?2 AND worker_id=?1))";
    else if (filter.worker_id)
        condition += "r.worker_id=?1 AND ?2 IS NULL";
    else
        condition += "?1 IS NULL AND ?2 IS NULL";
    condition +=
        " AND (?3='' OR instr(lower(r.title),lower(?3))>0\n"
        "OR instr(lower(w.name),lower(?3))>0 OR instr(lower(r.source_url),lower(?3))>0\n"
        "OR instr(lower(r.content),lower(?3))>0)";
    if (filter.text_search == TextSearch::indexed && text_index_narrows(query))
        condition.append(" AND ").append(text_index_candidates());
    return condition;
}

Result<int64_t> count_matches(store::Database& connection, const ResultHistoryFilter& filter,
                              const std::string& query) {
    // A browse without search text reads the kept counts; a text search counts the
    // candidates the text index leaves (or every result, for a text too short for it),
    // and a run's results are counted through the run index.
    if (query.empty() && !filter.run_id)
        return kept_result_count(connection, filter.worker_id, filter.scope);
    std::string sql = "SELECT COUNT(*) FROM (" + std::string(store::k_worker_result_select) + " WHERE " +
                      filter_condition(filter, query) + ")";
    return store::query_integer(connection, sql, filter.worker_id, filter.run_id, query);
}

std::string_view yes_no(bool value) { return value ? "Yes" : "No"; }

}  // namespace

Result<ResultHistoryPage> search_result_history(store::Database& connection, const ResultHistoryFilter& filter,
                                                const std::optional<records::HistoryCursor>& before) {
    const std::string query = TRY(trimmed_query(filter));
    // Appended rather than chained with `+`, which g++ 12 misreads as out-of-bounds copies.
    std::string sql(store::k_worker_result_select);
    sql.append(" WHERE ").append(filter_condition(filter, query)).append(" AND ");
    sql.append(before ? "(r.created_at,r.id)<(?4,?5)" : "?4 IS NULL AND ?5 IS NULL");
    sql.append(k_newest_first).append(" LIMIT ?6");
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    auto statement = TRY(connection.prepare(sql));
    std::optional<int64_t> stamp;
    std::optional<std::string> last_id;
    if (before) {
        stamp = before->created_at;
        last_id = before->id;
    }
    TRY(statement.bind_all(filter.worker_id, filter.run_id, query, stamp, last_id, k_result_history_page_size + 1));
    ResultHistoryPage page;
    page.items = TRY(store::list_rows(statement, store::read_result_history_row));
    if (static_cast<int64_t>(page.items.size()) > k_result_history_page_size) {
        page.items.pop_back();
        page.next_cursor = records::HistoryCursor{page.items.back().created_at, page.items.back().id};
    }
    page.summary.total = !before && !page.next_cursor ? static_cast<int64_t>(page.items.size())
                                                      : TRY(count_matches(connection, filter, query));
    TRY(annotate_buyer_watch_checks(connection, page.items));
    annotate_marketing_artifact_results(connection, page.items);
    TRY(transaction.commit());
    return page;
}

Result<ResultHistoryExport> export_result_history(store::Database& connection, const std::filesystem::path& downloads,
                                                  const ResultHistoryFilter& filter) {
    const std::string query = TRY(trimmed_query(filter));
    ResultHistoryExport receipt;
    receipt.file_name = store::new_id("Tovik-findings") + ".csv";
    auto created = platform::PendingFile::create_in(downloads);
    if (!created)
        return fail("Tovik could not create a file in Downloads.");
    platform::PendingFile file = std::move(*created);

    std::string sql(k_export_columns);
    sql.append(" WHERE ").append(filter_condition(filter, query)).append(k_newest_first);
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(filter.worker_id, filter.run_id, query));
    static constexpr std::array<std::string_view, 7> k_header = {
        "Title", "Task", "Source URL", "Finding", "Found at (UTC)", "Saved", "Archived"};
    std::string record = "\xEF\xBB\xBF";
    append_csv_record(record, k_header);
    if (!file.write(record))
        return fail(k_write_failure);
    while (TRY(statement.step())) {
        const store::Row row = statement.row();
        std::array<std::string, 5> texts;
        for (int column = 0; column < 5; ++column)
            texts[column] = TRY(row.text(column));
        const std::array<std::string_view, 7> fields = {texts[0], texts[1], texts[2], texts[3], texts[4],
                                                        yes_no(TRY(row.boolean(5))), yes_no(TRY(row.boolean(6)))};
        record.clear();
        append_csv_record(record, fields);
        if (!file.write(record))
            return fail(k_write_failure);
        ++receipt.count;
    }
    if (!file.flush())
        return fail(k_write_failure);
    if (receipt.count == 0)
        return fail("No findings currently match this search.");
    if (!file.sync())
        return fail(k_write_failure);
    if (!file.publish_as(receipt.file_name))
        return fail("Tovik could not save the finished CSV to Downloads.");
    return receipt;
}

}  // namespace tovik::items
