/*
 * Assembles one listing query whose filter and sort order depend on the arguments, runs it, and
 * then lets the annotators work on the rows already in memory. A feed listing on an idle
 * connection wraps the query and both annotators in one deferred transaction. A run listing skips
 * the buyer annotation and opens no transaction. The marks are a separate path: one UPDATE on a
 * given connection, which the id-only entry point reaches after opening a connection for itself.
 */
#include "items/results/worker_results.h"

#include <string>

#include "items/listings/buyer_watch.h"
#include "items/results/marketing_result_annotation.h"
#include "store/sqlite/connection.h"
#include "store/row_readers/result_row_readers.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::items {

namespace {

Result<std::vector<records::WorkerResult>> read_results(store::Database& connection,
                                                        std::optional<std::string_view> worker_id, int64_t limit,
                                                        std::optional<std::string_view> run_filter) {
    const auto scope = run_filter ? store::ResultListingScope::run : store::ResultListingScope::worker;
    std::string sql(store::k_worker_result_select);
    sql += " WHERE ";
    // Both variants mention ?1, so the three binds fit either text. Without a worker ?1 is NULL
    // and the test holds for every row.
    sql += worker_id ? "r.worker_id=?1" : "?1 IS NULL";
    // For a run that has no workflow execution the subquery yields NULL, and a comparison with
    // NULL is not true, so only wr.id=?3 can match.
    sql += " AND (?3 IS NULL OR wr.id=?3 OR wr.workflow_execution_id=(SELECT workflow_execution_id FROM worker_runs "
           "WHERE (id=?3 OR workflow_execution_id=?3) AND worker_id=?1 LIMIT 1)) ORDER BY ";
    sql += run_filter ? "r.created_at" : "COALESCE(r.buyer_update_at,r.created_at)";
    sql += " DESC,r.rowid DESC LIMIT ?2";
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(worker_id, limit, run_filter));
    return store::list_rows(statement,
                            [&](const store::Row& row) { return store::read_result_listing_row(row, scope); });
}

}  // namespace

Result<std::vector<records::WorkerResult>> query_worker_results(store::Database& connection,
                                                                std::optional<std::string_view> worker_id,
                                                                int64_t limit,
                                                                std::optional<std::string_view> run_filter) {
    // SQLite refuses BEGIN inside an open transaction, so a connection that is not in autocommit
    // stays in the one its caller began.
    if (run_filter || !connection.is_autocommit()) {
        auto results = TRY(read_results(connection, worker_id, limit, run_filter));
        if (!run_filter)
            TRY(annotate_buyer_watch_checks(connection, results));
        annotate_marketing_artifact_results(connection, results);
        return results;
    }
    // The rows and the reads that annotate them see one state of the store.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    auto results = TRY(read_results(connection, worker_id, limit, run_filter));
    TRY(annotate_buyer_watch_checks(connection, results));
    annotate_marketing_artifact_results(connection, results);
    TRY(transaction.commit());
    return results;
}

Result<> update_result_state(std::string_view id, std::optional<bool> is_saved, std::optional<bool> is_dismissed) {
    if (!is_saved && !is_dismissed)
        return fail("Choose a result action.");
    store::Database connection = TRY(store::open_database());
    return set_result_marks(connection, id, is_saved, is_dismissed);
}

Result<> set_result_marks(store::Database& connection, std::string_view id, std::optional<bool> is_saved,
                          std::optional<bool> is_dismissed) {
    // A flag that is not given is bound as NULL, and COALESCE then keeps the stored value. With
    // is_saved true and is_dismissed absent, the row gets is_saved=1, its old is_dismissed and
    // is_new=0.
    auto statement = TRY(connection.prepare(
        "UPDATE worker_results SET is_saved=COALESCE(?2,is_saved),is_dismissed=COALESCE(?3,is_dismissed),is_new=0 "
        "WHERE id=?1"));
    TRY(statement.bind_all(id, is_saved, is_dismissed));
    TRY(statement.run());
    // SQLite counts rows the UPDATE matched, even when their values stay the same, so zero means
    // that the id does not exist.
    if (connection.changes() == 0)
        return fail("Result not found");
    return {};
}

}  // namespace tovik::items
