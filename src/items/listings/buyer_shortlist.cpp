/*
 * Builds the two reads behind the buyer shortlist as keyset pages, asking for one row more than a
 * page holds to learn whether another follows. The shortlist page checks its request, then takes
 * its counts, rows and comparison selection from one deferred transaction, so the three agree with
 * each other. One shared filter decides which results belong, and one shared score expression both
 * orders the rows and forms the cursor. Rows are annotated with their watch checks before being
 * returned. Price history is a separate query on the row id.
 */
#include "items/listings/buyer_shortlist.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "items/listings/buyer_watch.h"
#include "json/parse.h"
#include "json/writer.h"
#include "store/sqlite/query.h"
#include "store/row_readers/result_row_readers.h"
#include "store/sqlite/transaction.h"
#include "support/text.h"

namespace tovik::items {
namespace {

constexpr std::int64_t k_shortlist_page_size = 12;
constexpr std::int64_t k_price_history_page_size = 12;
constexpr size_t k_longest_query = 256;
constexpr size_t k_most_selected = 4;

// The shortlist results of the worker bound as ?1: listings of a buyer worker that are not
// dismissed, including live results saved before result kinds existed.
constexpr std::string_view k_shortlist_filter =
    "r.worker_id=?1 AND w.template_id='marketplace-buyer' AND w.template_version=1 AND r.is_dismissed=0 AND CASE "
    "WHEN json_valid(r.metadata_json) THEN json_extract(r.metadata_json,'$.resultKind')='marketplace_match' OR "
    "(json_extract(r.metadata_json,'$.resultKind') IS NULL AND json_extract(r.metadata_json,'$.executionMode')='live' "
    "AND (r.source_url LIKE 'https://%' OR r.source_url LIKE 'http://%')) ELSE 0 END";
// Missing scores and unreadable metadata become -1, so such rows have a real number to sort and
// compare by; a null here would make the cursor comparison null and drop the row from later pages.
// The ordering, the cursor test and the cursor's own score must all use this same expression.
constexpr std::string_view k_match_score =
    "CASE WHEN json_valid(r.metadata_json) THEN COALESCE(CAST(json_extract(r.metadata_json,'$.match.matchScore') AS "
    "REAL),-1) ELSE -1 END";

Result<std::vector<records::WorkerResult>> read_buyer_results(store::Statement& statement) {
    return store::list_rows(statement,
                            [](const store::Row& row) { return store::read_worker_result_row(row, store::BuyerColumns::read); });
}

struct ShortlistCounts {
    std::int64_t total = 0;
    std::int64_t saved = 0;
};

Result<ShortlistCounts> read_shortlist_counts_row(const store::Row& row) {
    return ShortlistCounts{TRY(row.integer(0)), TRY(row.integer(1))};
}

Result<double> read_score_row(const store::Row& row) { return TRY(row.optional_real(0)).value_or(-1); }

// Applies the shortlist filter again, so an id that is dismissed or belongs to another worker
// drops out silently instead of failing. The search text and the saved-only switch play no part: a
// selected listing stays in the comparison when the current page hides it.
Result<std::vector<records::WorkerResult>> selected_results(store::Database& connection,
                                                            const ShortlistRequest& request) {
    if (request.selected_ids.empty())
        return std::vector<records::WorkerResult>{};
    std::string sql(store::k_worker_result_select);
    // The ids travel as one JSON array, which keeps the statement text the same for any number of
    // them.
    sql.append(" WHERE ").append(k_shortlist_filter).append(" AND r.id IN (SELECT value FROM json_each(?2))");
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(request.worker_id, json::to_text(nlohmann::json(request.selected_ids))));
    std::vector<records::WorkerResult> rows = TRY(read_buyer_results(statement));
    // SQL returns the rows in no promised order, so they are put back in the order of the request.
    // A repeated id yields one row, ranked by its first position.
    auto rank = [&](const records::WorkerResult& result) {
        return std::find(request.selected_ids.begin(), request.selected_ids.end(), result.id) -
               request.selected_ids.begin();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const records::WorkerResult& a, const records::WorkerResult& b) { return rank(a) < rank(b); });
    return rows;
}

}  // namespace

Result<ShortlistPage> buyer_shortlist_page(store::Database& connection, ShortlistRequest request) {
    request.query = std::string(support::trim_white_space(request.query));
    // Measured after trimming and in decoded characters, so 256 accented letters pass although
    // they take more bytes.
    if (support::decode_utf8(request.query).size() > k_longest_query)
        return fail("Search with 256 characters or fewer.");
    if (request.selected_ids.size() > k_most_selected)
        return fail("Compare up to four listings at a time.");
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));

    std::string count_sql = "SELECT count(*),count(CASE WHEN r.is_saved=1 THEN 1 END) FROM worker_results r JOIN "
                            "workers w ON w.id=r.worker_id WHERE ";
    // Counts cover the whole shortlist, before the search text, the saved-only switch or the
    // cursor narrow it.
    auto counts = TRY(store::query_row(connection, count_sql.append(k_shortlist_filter), read_shortlist_counts_row,
                                       request.worker_id));
    ShortlistPage page;
    if (counts) {
        page.summary.total = counts->total;
        page.summary.saved = counts->saved;
    }

    std::string sql(store::k_worker_result_select);
    sql.append(" WHERE ").append(k_shortlist_filter);
    // `instr` matches the query literally, so "%" and "_" are ordinary characters here, unlike in
    // a LIKE pattern.
    sql.append(" AND (?2=0 OR r.is_saved=1)\n  AND (?3='' OR instr(lower(r.title),lower(?3))>0 OR "
               "instr(lower(r.source_url),lower(?3))>0)\n  AND (?4 IS NULL OR (");
    // Compares score, time and id as one tuple in the same descending order as the sort. After a
    // cursor of (80, 500, "b"), rows (80, 500, "a") and (80, 499, "z") follow, while (80, 500,
    // "c") was already shown. The id breaks ties, so rows equal in score and time are neither
    // skipped nor repeated.
    sql.append(k_match_score).append(",r.created_at,r.id)<(?4,?5,?6))\n  ORDER BY ").append(k_match_score);
    sql.append(" DESC,r.created_at DESC,r.id DESC LIMIT ?7");
    auto statement = TRY(connection.prepare(sql));
    std::optional<double> score;
    std::optional<std::int64_t> stamp;
    std::optional<std::string> last_id;
    if (request.before) {
        score = request.before->score;
        stamp = request.before->created_at;
        last_id = request.before->id;
    }
    TRY(statement.bind_all(request.worker_id, request.saved_only, request.query, score, stamp, last_id,
                           k_shortlist_page_size + 1));
    page.items = TRY(read_buyer_results(statement));
    // With 13 rows read, the 13th only proves that another page exists; the cursor comes from the
    // 12th, the last one shown. With 12 or fewer there is no cursor.
    if (static_cast<std::int64_t>(page.items.size()) > k_shortlist_page_size) {
        page.items.resize(k_shortlist_page_size);
        const records::WorkerResult& last = page.items.back();
        // Reads the score back through the SQL expression, so the cursor holds the value the rows
        // were sorted by.
        std::string score_sql = "SELECT ";
        score_sql.append(k_match_score).append(" FROM worker_results r WHERE r.id=?1");
        auto last_score = TRY(store::query_row(connection, score_sql, read_score_row, last.id));
        page.next_cursor = records::ShortlistCursor{last_score.value_or(-1), last.created_at, last.id};
    }
    page.summary.selected = TRY(selected_results(connection, request));
    // A listing can be both on the page and selected; the two lists hold separate records, so each
    // is annotated.
    TRY(annotate_buyer_watch_checks(connection, page.items));
    TRY(annotate_buyer_watch_checks(connection, page.summary.selected));
    TRY(transaction.commit());
    return page;
}

Result<nlohmann::json> buyer_price_history_page(store::Database& connection, std::string_view result_id,
                                                std::optional<std::int64_t> before) {
    auto statement = TRY(connection.prepare(
        "SELECT id,change_json FROM buyer_price_changes WHERE result_id=?1 AND id<?2 ORDER BY id DESC LIMIT ?3"));
    TRY(statement.bind_all(result_id, before.value_or(std::numeric_limits<std::int64_t>::max()),
                           k_price_history_page_size + 1));
    nlohmann::json items = nlohmann::json::array();
    nlohmann::json next_cursor;
    std::int64_t last_id = 0;
    while (TRY(statement.step())) {
        // Reached only when a 13th row exists. With changes 13 down to 1, the page holds 13 to 2
        // and the cursor is 2; the next call asks for ids below 2 and gets 1. Otherwise the cursor
        // stays null.
        if (static_cast<std::int64_t>(items.size()) == k_price_history_page_size) {
            next_cursor = last_id;
            break;
        }
        last_id = TRY(statement.row().integer(0));
        items.push_back(TRY(json::parse(TRY(statement.row().text(1)))));
    }
    return nlohmann::json{{"items", std::move(items)}, {"nextCursor", std::move(next_cursor)}};
}

}  // namespace tovik::items
