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

// Scope and owner, joined by AND, over the results `r`, with ?1 the task and ?2 the run (see
// filter_condition).
std::string scope_and_owner_condition(const ResultHistoryFilter& filter) {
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
    return condition;
}

// Scope, owner and text match, joined by AND, over the results `r` and their workers `w`.
// Parameters of the history statements: ?1 the task, ?2 the run, ?3 the trimmed query; ?4
// and ?5 the cursor's time and id, ?6 the page limit. `query` is the trimmed query.
// `through_index` adds the text index's candidates as a condition, for a text it narrows.
std::string filter_condition(const ResultHistoryFilter& filter, std::string_view query, bool through_index) {
    std::string condition = scope_and_owner_condition(filter);
    condition +=
        " AND (?3='' OR instr(lower(r.title),lower(?3))>0\n"
        "OR instr(lower(w.name),lower(?3))>0 OR instr(lower(r.source_url),lower(?3))>0\n"
        "OR instr(lower(r.content),lower(?3))>0)";
    if (through_index && text_index_narrows(query))
        condition.append(" AND ").append(text_index_candidates());
    return condition;
}

// What an indexed search needs to know before it reads: whether a task name holds the
// text (the results of such a task are matches that the index does not hold the text in),
// how many results there are, and whether any result is one the index may misread
// (text_index_checked_rows), read in one statement.
struct IndexFacts {
    bool task_name_holds = false;
    int64_t results = 0;
    bool any_checked_row = false;
};

Result<IndexFacts> read_index_facts(store::Database& connection, const std::string& query) {
    auto facts = TRY(connection.prepare(
        "SELECT EXISTS(SELECT 1 FROM workers WHERE instr(lower(name),lower(?1))>0),"
        "coalesce((SELECT max(rowid) FROM worker_results),0),EXISTS(" +
        text_index_checked_rows() + ")"));
    TRY(facts.bind_all(query));
    TRY(facts.step());
    return IndexFacts{TRY(facts.row().boolean(0)), TRY(facts.row().integer(1)), TRY(facts.row().boolean(2))};
}

// Whether the total is the count of the rows that the index holds the text in, corrected
// for the results it may misread. The index folds the case of every letter, the history's
// match only A to Z; for an ASCII text the two agree on every result but those that hold
// the Kelvin sign or the long s (the only characters outside ASCII that the index folds onto
// ASCII letters) or a NUL (where the index stops reading): the checked rows, counted by the
// match itself. With no task name holding the text (the caller's condition), and neither
// owner nor scope to apply, the other rows the index holds it in are then exactly the other
// matches: every result has its task and its run, which the store's foreign keys keep.
bool index_count_is_total(const ResultHistoryFilter& filter, std::string_view query) {
    const bool ascii =
        std::all_of(query.begin(), query.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii && !filter.worker_id && !filter.run_id && filter.scope == HistoryScope::all;
}

// How many columns the result select reads (store::k_worker_result_select).
constexpr int k_result_columns = 18;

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

// The rows of a page an indexed search has found, in ?7 as a JSON array.
constexpr std::string_view k_page_rows = "r.rowid IN (SELECT value FROM json_each(?7))";

// The results an indexed search checks with the history's match: the rowids it has read
// from the index (?7, a JSON array), with `after` those after the last of them that the
// index holds the text ?3 in (?8), and always the results the index may misread.
struct Candidates {
    std::string listed;
    std::optional<int64_t> after;

    std::string condition() const {
        std::string condition = "r.rowid IN (SELECT value FROM json_each(?7) UNION ALL ";
        if (after)
            condition.append(text_index_rows(3, 8)).append(" UNION ALL ");
        return condition.append(text_index_checked_rows()).append(")");
    }
    Result<> bind(store::Statement& statement) const {
        TRY(statement.bind_text(7, listed));
        if (after)
            TRY(statement.bind_integer(8, *after));
        return {};
    }
};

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

// How many results the filter keeps among the candidates.
Result<int64_t> count_candidates(store::Database& connection, const ResultHistoryFilter& filter,
                                 const std::string& query, const Candidates& candidates) {
    std::string sql = "SELECT COUNT(*) FROM (" + std::string(store::k_worker_result_select) + " WHERE " +
                      filter_condition(filter, query, false) + " AND " + candidates.condition() + ")";
    auto count = TRY(connection.prepare(sql));
    TRY(count.bind_all(filter.worker_id, filter.run_id, query));
    TRY(candidates.bind(count));
    if (!TRY(count.step()))
        return fail("The store answered no value.");
    return count.row().integer(0);
}

// The page and total of an indexed search from candidates no more than a page holds and
// one: one statement checks them, counts the matches (a window count, taken before the
// cursor applies) and reads the page's rows whole, so that each is read once.
Result<> read_few_candidates_page(store::Database& connection, const ResultHistoryFilter& filter,
                                  const std::string& query, const std::optional<records::HistoryCursor>& before,
                                  const Candidates& candidates, ResultHistoryPage& page) {
    std::string sql = "SELECT * FROM (SELECT q.*,count(*) OVER () AS matches FROM (";
    sql.append(store::k_worker_result_select).append(" WHERE ").append(filter_condition(filter, query, false));
    sql.append(" AND ").append(candidates.condition()).append(") q) WHERE ");
    sql.append(before ? "(created_at,id)<(?4,?5)" : "?4 IS NULL AND ?5 IS NULL");
    sql.append(" ORDER BY created_at DESC,id DESC LIMIT ?6");
    auto statement = TRY(connection.prepare(sql));
    TRY(bind_page(statement, filter, query, before));
    TRY(candidates.bind(statement));
    int64_t matches = 0;
    while (TRY(statement.step())) {
        page.items.push_back(TRY(store::read_result_history_row(statement.row())));
        matches = TRY(statement.row().integer(k_result_columns));
    }
    if (page.items.empty()) {
        // Past the last match the window has no row to carry the count.
        if (before)
            page.summary.total = TRY(count_candidates(connection, filter, query, candidates));
        return {};
    }
    close_page(page, before);
    page.summary.total = matches;
    return {};
}

// The page and total of an indexed search from its candidates, each read once. One
// statement checks the candidates, counts the matches (a window count, taken before the
// cursor applies) and sorts them by creation time and id alone; only the page's rows are
// then read whole, so no match is checked twice and none but the page's copied.
Result<> read_candidates_page(store::Database& connection, const ResultHistoryFilter& filter,
                              const std::string& query, const std::optional<records::HistoryCursor>& before,
                              const Candidates& candidates, ResultHistoryPage& page) {
    std::vector<int64_t> page_rowids;
    int64_t matches = 0;
    {
        std::string sql =
            "SELECT rowid,matches FROM (SELECT r.rowid AS rowid,r.created_at AS created_at,r.id AS id,"
            "count(*) OVER () AS matches FROM worker_results r JOIN workers w ON w.id=r.worker_id "
            "JOIN worker_runs wr ON wr.id=r.worker_run_id WHERE ";
        sql.append(filter_condition(filter, query, false)).append(" AND ").append(candidates.condition());
        sql.append(") WHERE ").append(before ? "(created_at,id)<(?4,?5)" : "?4 IS NULL AND ?5 IS NULL");
        sql.append(" ORDER BY created_at DESC,id DESC LIMIT ?6");
        auto keys = TRY(connection.prepare(sql));
        TRY(bind_page(keys, filter, query, before));
        TRY(candidates.bind(keys));
        while (TRY(keys.step())) {
            page_rowids.push_back(TRY(keys.row().integer(0)));
            matches = TRY(keys.row().integer(1));
        }
    }
    if (page_rowids.empty()) {
        // Past the last match the window has no row to carry the count.
        if (before)
            page.summary.total = TRY(count_candidates(connection, filter, query, candidates));
        return {};
    }
    {
        auto statement = TRY(prepare_page(connection, filter, query, k_page_rows, before));
        TRY(statement.bind_text(7, json_list(page_rowids)));
        page.items = TRY(store::list_rows(statement, store::read_result_history_row));
    }
    close_page(page, before);
    page.summary.total = matches;
    return {};
}

// The creation time and id of the result `rows` places after the cursor (or the newest),
// newest first, read from the creation index alone; nothing when fewer results follow.
Result<std::optional<records::HistoryCursor>> walk_bound(store::Database& connection,
                                                         const std::optional<records::HistoryCursor>& before,
                                                         int64_t rows) {
    auto bound = TRY(connection.prepare(
        std::string("SELECT created_at,id FROM worker_results r WHERE ")
            .append(before ? "(r.created_at,r.id)<(?1,?2)" : "?1 IS NULL AND ?2 IS NULL")
            .append(k_newest_first)
            .append(" LIMIT 1 OFFSET ?3")));
    TRY(bound.bind_all(before ? std::optional(before->created_at) : std::nullopt,
                       before ? std::optional(before->id) : std::nullopt, rows - 1));
    if (!TRY(bound.step()))
        return std::nullopt;
    return records::HistoryCursor{TRY(bound.row().integer(0)), TRY(bound.row().text(1))};
}

// The page's rows read newest first, each checked, among the `rows` results after the
// cursor at the most; true when the walk met that bound before it filled the page.
Result<bool> walk_page(store::Database& connection, const ResultHistoryFilter& filter, const std::string& query,
                       const std::optional<records::HistoryCursor>& before, int64_t rows, ResultHistoryPage& page) {
    const std::optional<records::HistoryCursor> bound = TRY(walk_bound(connection, before, rows));
    auto statement =
        TRY(prepare_page(connection, filter, query, bound ? "(r.created_at,r.id)>=(?9,?10)" : "?9 IS NULL", before));
    if (bound) {
        TRY(statement.bind_integer(9, bound->created_at));
        TRY(statement.bind_text(10, bound->id));
    }
    page.items = TRY(store::list_rows(statement, store::read_result_history_row));
    return bound && static_cast<int64_t>(page.items.size()) <= k_result_history_page_size;
}

// How much the index's count of the rows that hold the text ?3 is off by for the results it
// may misread: one more for each of them that matches, one fewer for each that the index
// holds the text in.
Result<int64_t> checked_rows_correction(store::Database& connection, const ResultHistoryFilter& filter,
                                        const std::string& query) {
    const std::string sql = "SELECT coalesce(sum(CASE WHEN " + filter_condition(filter, query, false) +
                            " THEN 1 ELSE 0 END-" + text_index_holds(3, "r.rowid") +
                            "),0) FROM worker_results r JOIN workers w ON w.id=r.worker_id "
                            "JOIN worker_runs wr ON wr.id=r.worker_run_id WHERE r.rowid IN (" +
                            text_index_checked_rows() + ")";
    return store::query_integer(connection, sql, filter.worker_id, filter.run_id, query);
}

// An indexed search for a text that no task name holds: every match is a row that the
// index holds the text in or one it may misread. The index's rowids are read once, in
// order, up to the square root of page size × results: a walk newest first reads about page
// size × results ÷ matches rows and a check of the candidates about as many rows as they
// are, so below that root the page and total come from the candidates read (read whole at
// once when a page and one hold them all). Above it the page walks the newest results, as
// many as that root at the most; the total is then the index's count where it decides
// (index_count_is_total), or else the candidates checked, those read and those after the
// last of them, so that the index's work is never done twice. A walk that ends at its
// bound with the page unfilled has met a text that the index holds in many more results
// than match it (a word outside ASCII in another case), whose total needs every candidate
// checked anyway: the page and total then come from the candidates at once.
Result<> search_through_index(store::Database& connection, const ResultHistoryFilter& filter,
                              const std::string& query, const std::optional<records::HistoryCursor>& before,
                              const IndexFacts& facts, ResultHistoryPage& page) {
    const int64_t product = (k_result_history_page_size + 1) * facts.results;
    auto few = static_cast<int64_t>(std::sqrt(static_cast<double>(product)));
    while (few * few < product)
        ++few;
    few = std::max<int64_t>(few, 1);
    std::vector<int64_t> rowids;
    {
        auto rows = TRY(connection.prepare(text_index_rows(1) + " ORDER BY rowid LIMIT ?2"));
        TRY(rows.bind_all(query, few));
        while (TRY(rows.step()))
            rowids.push_back(TRY(rows.row().integer(0)));
    }
    if (rowids.empty() && !facts.any_checked_row)
        return {};
    if (static_cast<int64_t>(rowids.size()) < few) {
        const Candidates read{json_list(rowids), std::nullopt};
        if (static_cast<int64_t>(rowids.size()) <= k_result_history_page_size + 1)
            return read_few_candidates_page(connection, filter, query, before, read, page);
        return read_candidates_page(connection, filter, query, before, read, page);
    }
    auto every_candidate = [&] { return Candidates{json_list(rowids), rowids.back()}; };
    if (TRY(walk_page(connection, filter, query, before, few, page))) {
        page = ResultHistoryPage{};
        return read_candidates_page(connection, filter, query, before, every_candidate(), page);
    }
    if (close_page(page, before))
        return {};
    if (index_count_is_total(filter, query)) {
        page.summary.total =
            static_cast<int64_t>(rowids.size()) +
            TRY(store::query_integer(connection, "SELECT count(*) FROM (" + text_index_rows(1, 2) + ")", query,
                                     rowids.back()));
        if (facts.any_checked_row)
            page.summary.total += TRY(checked_rows_correction(connection, filter, query));
    } else {
        page.summary.total = TRY(count_candidates(connection, filter, query, every_candidate()));
    }
    return {};
}

// The total of an indexed search for a text that a task name holds. Every result of such a
// task matches by its task's name alone: those are counted without reading their texts,
// from the kept counts (or, within one run, through the run's results). Any other match
// holds the text in its title, address or body, so it is among the index's candidates,
// which the match checks; the results of the named tasks are left out of that check, so
// that none is counted twice and none of them makes the candidates a long list.
Result<int64_t> count_with_named_tasks(store::Database& connection, const ResultHistoryFilter& filter,
                                       const std::string& query) {
    constexpr std::string_view named = "instr(lower(w.name),lower(?3))>0";
    int64_t named_results = 0;
    if (filter.run_id) {
        std::string sql = "SELECT COUNT(*) FROM (" + std::string(store::k_worker_result_select) + " WHERE " +
                          scope_and_owner_condition(filter) + " AND " + std::string(named) + ")";
        named_results = TRY(store::query_integer(connection, sql, filter.worker_id, filter.run_id, query));
    } else {
        named_results = TRY(kept_result_count_of_tasks_named(connection, filter.worker_id, filter.scope, query));
    }
    std::string sql = "SELECT COUNT(*) FROM (" + std::string(store::k_worker_result_select) + " WHERE " +
                      filter_condition(filter, query, false) + " AND coalesce(" + std::string(named) +
                      ",0)=0 AND r.rowid IN (" + text_index_rows(3) + " UNION ALL " + text_index_checked_rows() +
                      "))";
    return named_results + TRY(store::query_integer(connection, sql, filter.worker_id, filter.run_id, query));
}

// Any other search: the page walks the results newest first; the total reads the kept
// counts for a browse, counts the results of the named tasks and checks the index's other
// candidates for an indexed text it narrows (which a task name holds, or the search would
// have gone through the index), or checks every result in the owner.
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
    if (filter.text_search == TextSearch::indexed && text_index_narrows(query)) {
        page.summary.total = TRY(count_with_named_tasks(connection, filter, query));
        return {};
    }
    std::string sql = "SELECT COUNT(*) FROM (" + std::string(store::k_worker_result_select) + " WHERE " +
                      filter_condition(filter, query, false) + ")";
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
        TRY(search_through_index(connection, filter, query, before, *facts, page));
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
