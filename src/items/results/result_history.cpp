#include "items/results/result_history.h"

#include <algorithm>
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
// `through_index` adds the text index's candidates as a condition, for a text it narrows.
std::string filter_condition(const ResultHistoryFilter& filter, std::string_view query, bool through_index) {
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
    if (through_index && text_index_narrows(query))
        condition.append(" AND ").append(text_index_candidates());
    return condition;
}

// How an indexed text search reads its page and its total. The page either walks the
// results newest first, checking each, until it is full (quick when matches are many), or
// checks and sorts the index's candidates (quick when they are few).
struct IndexedSearchPlan {
    bool page_through_index = false;
    // The index's own count of the rows holding the text is the total.
    bool total_from_index = false;
    // The index holds the text nowhere and no task name holds it: nothing matches.
    bool none = false;
};

Result<IndexedSearchPlan> plan_indexed_search(store::Database& connection, const ResultHistoryFilter& filter,
                                              const std::string& query) {
    IndexedSearchPlan plan;
    if (filter.text_search != TextSearch::indexed || !text_index_narrows(query))
        return plan;
    // The results of a task whose name holds the text are not in the index.
    auto facts = TRY(connection.prepare(
        "SELECT EXISTS(SELECT 1 FROM workers WHERE instr(lower(name),lower(?1))>0),"
        "coalesce((SELECT max(rowid) FROM worker_results),0)"));
    TRY(facts.bind_all(query));
    TRY(facts.step());
    if (TRY(facts.row().boolean(0)))
        return plan;
    // A walk reads about page size × results ÷ matches rows and the candidates about as
    // many rows as they are, so the candidates win below the square root of page size ×
    // results; the count of candidates stops there.
    const int64_t results = TRY(facts.row().integer(1));
    int64_t few = 1;
    while (few * few < (k_result_history_page_size + 1) * results)
        ++few;
    const int64_t candidates = TRY(store::query_integer(
        connection, "SELECT count(*) FROM (" + text_index_rows(1) + " LIMIT ?2)", query, few));
    // Every match is among the candidates, so with none there is nothing to read.
    plan.none = candidates == 0;
    plan.page_through_index = candidates < few;
    // The index folds the case of every letter, the history's match only A to Z; for an
    // ASCII text the two agree but on K and S, onto which the Kelvin sign and the long s
    // fold as well. With no task name holding the text, and neither owner nor scope to
    // apply, the rows the index holds it in are then exactly the matches (every result
    // has its task and its run, which the store's foreign keys keep).
    const bool ascii = std::all_of(query.begin(), query.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    plan.total_from_index = ascii && query.find_first_of("kKsS") == std::string::npos && !filter.worker_id &&
                            !filter.run_id && filter.scope == HistoryScope::all;
    return plan;
}

Result<int64_t> count_matches(store::Database& connection, const ResultHistoryFilter& filter,
                              const std::string& query, const IndexedSearchPlan& plan) {
    // A browse without search text reads the kept counts; a text search counts the
    // candidates the text index leaves (or every result, for a text too short for it),
    // and a run's results are counted through the run index.
    if (query.empty() && !filter.run_id)
        return kept_result_count(connection, filter.worker_id, filter.scope);
    if (plan.none)
        return 0;
    if (plan.total_from_index)
        return store::query_integer(connection, "SELECT count(*) FROM (" + text_index_rows(1) + ")", query);
    std::string sql = "SELECT COUNT(*) FROM (" + std::string(store::k_worker_result_select) + " WHERE " +
                      filter_condition(filter, query, filter.text_search == TextSearch::indexed) + ")";
    return store::query_integer(connection, sql, filter.worker_id, filter.run_id, query);
}

std::string_view yes_no(bool value) { return value ? "Yes" : "No"; }

}  // namespace

Result<ResultHistoryPage> search_result_history(store::Database& connection, const ResultHistoryFilter& filter,
                                                const std::optional<records::HistoryCursor>& before) {
    const std::string query = TRY(trimmed_query(filter));
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    const IndexedSearchPlan plan = TRY(plan_indexed_search(connection, filter, query));
    ResultHistoryPage page;
    if (!plan.none) {
        // Appended rather than chained with `+`, which g++ 12 misreads as out-of-bounds copies.
        std::string sql(store::k_worker_result_select);
        sql.append(" WHERE ").append(filter_condition(filter, query, plan.page_through_index)).append(" AND ");
        sql.append(before ? "(r.created_at,r.id)<(?4,?5)" : "?4 IS NULL AND ?5 IS NULL");
        sql.append(k_newest_first).append(" LIMIT ?6");
        auto statement = TRY(connection.prepare(sql));
        std::optional<int64_t> stamp;
        std::optional<std::string> last_id;
        if (before) {
            stamp = before->created_at;
            last_id = before->id;
        }
        TRY(statement.bind_all(filter.worker_id, filter.run_id, query, stamp, last_id,
                               k_result_history_page_size + 1));
        page.items = TRY(store::list_rows(statement, store::read_result_history_row));
    }
    if (static_cast<int64_t>(page.items.size()) > k_result_history_page_size) {
        page.items.pop_back();
        page.next_cursor = records::HistoryCursor{page.items.back().created_at, page.items.back().id};
    }
    page.summary.total = !before && !page.next_cursor ? static_cast<int64_t>(page.items.size())
                                                      : TRY(count_matches(connection, filter, query, plan));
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
    sql.append(" WHERE ")
        .append(filter_condition(filter, query, filter.text_search == TextSearch::indexed))
        .append(k_newest_first);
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
