#include "items/results/result_history.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// What an indexed search needs to know before it reads: whether a task name holds the
// text (the results of such a task are matches that the index does not hold the text in)
// and how many results there are, read in one statement.
struct IndexFacts {
    bool task_name_holds = false;
    int64_t results = 0;
};

Result<IndexFacts> read_index_facts(store::Database& connection, const std::string& query) {
    auto facts = TRY(connection.prepare(
        "SELECT EXISTS(SELECT 1 FROM workers WHERE instr(lower(name),lower(?1))>0),"
        "coalesce((SELECT max(rowid) FROM worker_results),0)"));
    TRY(facts.bind_all(query));
    TRY(facts.step());
    return IndexFacts{TRY(facts.row().boolean(0)), TRY(facts.row().integer(1))};
}

// Whether the rows that the index holds the text in are exactly the matches, so that their
// count is the total. The index folds the case of every letter, the history's match only A
// to Z; for an ASCII text the two agree but on K and S, onto which the Kelvin sign and the
// long s fold as well (no other character folds onto an ASCII one). With no task name
// holding the text (the caller's condition), and neither owner nor scope to apply, the rows
// the index holds it in are then exactly the matches: every result has its task and its
// run, which the store's foreign keys keep.
bool index_count_is_total(const ResultHistoryFilter& filter, std::string_view query) {
    const bool ascii =
        std::all_of(query.begin(), query.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii && query.find_first_of("kKsS") == std::string_view::npos && !filter.worker_id &&
           !filter.run_id && filter.scope == HistoryScope::all;
}

// The rowids as a JSON array, for json_each.
std::string json_list(const std::vector<int64_t>& rowids) {
    std::string text = "[";
    for (size_t i = 0; i < rowids.size(); ++i) {
        if (i)
            text += ',';
        text += std::to_string(rowids[i]);
    }
    text += ']';
    return text;
}

// The candidates an indexed search has read, in ?7 as a JSON array, and those after the
// rowid in ?8 that the index holds the text ?3 in (for a search that read only the first).
constexpr std::string_view k_listed_candidates = "r.rowid IN (SELECT value FROM json_each(?7))";

std::string listed_and_later_candidates() {
    return "r.rowid IN (SELECT value FROM json_each(?7) UNION ALL " + text_index_rows(3, 8) + ")";
}

// Binds ?1 to ?6 of a page statement (see filter_condition).
Result<> bind_page(store::Statement& statement, const ResultHistoryFilter& filter, const std::string& query,
                   const std::optional<records::HistoryCursor>& before) {
    std::optional<int64_t> stamp;
    std::optional<std::string> last_id;
    if (before) {
        stamp = before->created_at;
        last_id = before->id;
    }
    return statement.bind_all(filter.worker_id, filter.run_id, query, stamp, last_id,
                              k_result_history_page_size + 1);
}

// The page statement, which checks every row it reads: the filter's condition, `narrowing`
// when not empty, the cursor, newest first, with ?1 to ?6 bound.
Result<store::Statement> prepare_page(store::Database& connection, const ResultHistoryFilter& filter,
                                      const std::string& query, std::string_view narrowing,
                                      const std::optional<records::HistoryCursor>& before) {
    // Appended rather than chained with `+`, which g++ 12 misreads as out-of-bounds copies.
    std::string sql(store::k_worker_result_select);
    sql.append(" WHERE ").append(filter_condition(filter, query, false)).append(" AND ");
    if (!narrowing.empty())
        sql.append(narrowing).append(" AND ");
    sql.append(before ? "(r.created_at,r.id)<(?4,?5)" : "?4 IS NULL AND ?5 IS NULL");
    sql.append(k_newest_first).append(" LIMIT ?6");
    auto statement = TRY(connection.prepare(sql));
    TRY(bind_page(statement, filter, query, before));
    return statement;
}

// Keeps the page's first 40 rows and its cursor, and says whether its total is its length.
bool close_page(ResultHistoryPage& page, const std::optional<records::HistoryCursor>& before) {
    if (static_cast<int64_t>(page.items.size()) > k_result_history_page_size) {
        page.items.pop_back();
        page.next_cursor = records::HistoryCursor{page.items.back().created_at, page.items.back().id};
    }
    page.summary.total = static_cast<int64_t>(page.items.size());
    return !before && !page.next_cursor;
}

// How many results the filter keeps among the candidates in `listed` (a JSON array), and,
// with `after`, among those after that rowid that the index holds the text in.
Result<int64_t> count_candidates(store::Database& connection, const ResultHistoryFilter& filter,
                                 const std::string& query, const std::string& listed, std::optional<int64_t> after) {
    std::string sql = "SELECT COUNT(*) FROM (" + std::string(store::k_worker_result_select) + " WHERE " +
                      filter_condition(filter, query, false) + " AND " +
                      (after ? listed_and_later_candidates() : std::string(k_listed_candidates)) + ")";
    auto count = TRY(connection.prepare(sql));
    TRY(count.bind_all(filter.worker_id, filter.run_id, query));
    TRY(count.bind_text(7, listed));
    if (after)
        TRY(count.bind_integer(8, *after));
    if (!TRY(count.step()))
        return fail("The store answered no value.");
    return count.row().integer(0);
}

// The page and total of an indexed search that has read every candidate (`listed`, a JSON
// array). One statement checks the candidates, counts the matches (a window count, taken
// before the cursor applies) and sorts them by creation time and id alone; only the page's
// rows are then read whole, so no match is checked twice and none but the page's copied.
Result<> read_listed_page(store::Database& connection, const ResultHistoryFilter& filter, const std::string& query,
                          const std::optional<records::HistoryCursor>& before, const std::string& listed,
                          ResultHistoryPage& page) {
    std::vector<int64_t> page_rowids;
    int64_t matches = 0;
    {
        std::string sql =
            "SELECT rowid,matches FROM (SELECT r.rowid AS rowid,r.created_at AS created_at,r.id AS id,"
            "count(*) OVER () AS matches FROM worker_results r JOIN workers w ON w.id=r.worker_id "
            "JOIN worker_runs wr ON wr.id=r.worker_run_id WHERE ";
        sql.append(filter_condition(filter, query, false)).append(" AND ").append(k_listed_candidates);
        sql.append(") WHERE ").append(before ? "(created_at,id)<(?4,?5)" : "?4 IS NULL AND ?5 IS NULL");
        sql.append(" ORDER BY created_at DESC,id DESC LIMIT ?6");
        auto keys = TRY(connection.prepare(sql));
        TRY(bind_page(keys, filter, query, before));
        TRY(keys.bind_text(7, listed));
        while (TRY(keys.step())) {
            page_rowids.push_back(TRY(keys.row().integer(0)));
            matches = TRY(keys.row().integer(1));
        }
    }
    if (page_rowids.empty()) {
        // Past the last match the window has no row to carry the count.
        if (before)
            page.summary.total = TRY(count_candidates(connection, filter, query, listed, std::nullopt));
        return {};
    }
    {
        auto statement = TRY(prepare_page(connection, filter, query, k_listed_candidates, before));
        TRY(statement.bind_text(7, json_list(page_rowids)));
        page.items = TRY(store::list_rows(statement, store::read_result_history_row));
    }
    close_page(page, before);
    page.summary.total = matches;
    return {};
}

// An indexed search for a text that no task name holds: every match is a row that the index
// holds the text in. Their rowids are read once, in order, up to the square root of page
// size × results: a walk newest first reads about page size × results ÷ matches rows and a
// check of the candidates about as many rows as they are, so below that root the page
// checks and sorts the candidates read, and above it walks. A total beyond the walked page
// checks the candidates read and those after the last of them (or counts them, where that
// count is the total), so that the index's work is never done twice.
Result<> search_through_index(store::Database& connection, const ResultHistoryFilter& filter,
                              const std::string& query, const std::optional<records::HistoryCursor>& before,
                              int64_t results, ResultHistoryPage& page) {
    const int64_t product = (k_result_history_page_size + 1) * results;
    auto few = static_cast<int64_t>(std::sqrt(static_cast<double>(product)));
    while (few * few < product)
        ++few;
    std::vector<int64_t> rowids;
    {
        auto rows = TRY(connection.prepare(text_index_rows(1) + " ORDER BY rowid LIMIT ?2"));
        TRY(rows.bind_all(query, few));
        while (TRY(rows.step()))
            rowids.push_back(TRY(rows.row().integer(0)));
    }
    if (rowids.empty())
        return {};
    const std::string listed = json_list(rowids);
    if (static_cast<int64_t>(rowids.size()) < few)
        return read_listed_page(connection, filter, query, before, listed, page);
    {
        auto statement = TRY(prepare_page(connection, filter, query, {}, before));
        page.items = TRY(store::list_rows(statement, store::read_result_history_row));
    }
    if (close_page(page, before))
        return {};
    if (index_count_is_total(filter, query))
        page.summary.total =
            static_cast<int64_t>(rowids.size()) +
            TRY(store::query_integer(connection, "SELECT count(*) FROM (" + text_index_rows(1, 2) + ")", query,
                                     rowids.back()));
    else
        page.summary.total = TRY(count_candidates(connection, filter, query, listed, rowids.back()));
    return {};
}

// Any other search: the page walks the results newest first; the total reads the kept
// counts for a browse, or checks the index's candidates (with every result of a task whose
// name holds the text) for an indexed text it narrows, or every result in the owner.
Result<> search_by_walk(store::Database& connection, const ResultHistoryFilter& filter, const std::string& query,
                        const std::optional<records::HistoryCursor>& before, ResultHistoryPage& page) {
    {
        auto statement = TRY(prepare_page(connection, filter, query, {}, before));
        page.items = TRY(store::list_rows(statement, store::read_result_history_row));
    }
    if (close_page(page, before))
        return {};
    if (query.empty() && !filter.run_id) {
        page.summary.total = TRY(kept_result_count(connection, filter.worker_id, filter.scope));
        return {};
    }
    std::string sql = "SELECT COUNT(*) FROM (" + std::string(store::k_worker_result_select) + " WHERE " +
                      filter_condition(filter, query, filter.text_search == TextSearch::indexed) + ")";
    page.summary.total = TRY(store::query_integer(connection, sql, filter.worker_id, filter.run_id, query));
    return {};
}

std::string_view yes_no(bool value) { return value ? "Yes" : "No"; }

}  // namespace

Result<ResultHistoryPage> search_result_history(store::Database& connection, const ResultHistoryFilter& filter,
                                                const std::optional<records::HistoryCursor>& before) {
    const std::string query = TRY(trimmed_query(filter));
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    ResultHistoryPage page;
    std::optional<IndexFacts> facts;
    if (filter.text_search == TextSearch::indexed && text_index_narrows(query))
        facts = TRY(read_index_facts(connection, query));
    if (facts && !facts->task_name_holds)
        TRY(search_through_index(connection, filter, query, before, facts->results, page));
    else
        TRY(search_by_walk(connection, filter, query, before, page));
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
    // Unnamed until whole, so that an export killed part way leaves nothing in Downloads.
    auto created = platform::PendingFile::create_unnamed_in(downloads);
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
    // The counter of the name is this process's own: a name another process took in the
    // same millisecond is kept, and a fresh id is tried.
    auto name = file.publish_as_first_free(
        [&](int attempt) { return attempt == 1 ? receipt.file_name : store::new_id("Tovik-findings") + ".csv"; },
        100);
    if (!name || !*name)
        return fail("Tovik could not save the finished CSV to Downloads.");
    receipt.file_name = std::move(**name);
    return receipt;
}

}  // namespace tovik::items
