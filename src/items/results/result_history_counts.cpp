/*
 * Keeps one row of three counters per task, so a total is a sum over small rows instead of a scan
 * of the results. One grouped scan seeds the rows, and from then on the triggers move them within
 * the same statement that changes a result. An update takes the old row's share out and adds the
 * new row's, which covers a change of task and a change of marks alike. Both count functions read
 * this table, so ensure_result_history_counts must have succeeded on the store first.
 */
#include "items/results/result_history_counts.h"

#include <string>

#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"

namespace tovik::items {

namespace {

// Each row counts a task's results in the three scopes of the history search: all, saved
// and not archived, archived.
constexpr std::string_view k_counts_ddl = R"sql(
CREATE TABLE result_history_counts (
    worker_id TEXT PRIMARY KEY NOT NULL,
    total INTEGER NOT NULL,
    saved INTEGER NOT NULL,
    archived INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO result_history_counts(worker_id,total,saved,archived)
SELECT worker_id,COUNT(*),SUM(is_saved=1 AND is_dismissed=0),SUM(is_dismissed=1)
FROM worker_results GROUP BY worker_id;
CREATE TRIGGER IF NOT EXISTS result_history_counts_insert AFTER INSERT ON worker_results BEGIN
    INSERT INTO result_history_counts(worker_id,total,saved,archived)
    VALUES(NEW.worker_id,1,NEW.is_saved=1 AND NEW.is_dismissed=0,NEW.is_dismissed=1)
    ON CONFLICT(worker_id) DO UPDATE SET total=total+1,saved=saved+excluded.saved,archived=archived+excluded.archived;
END;
CREATE TRIGGER IF NOT EXISTS result_history_counts_delete AFTER DELETE ON worker_results BEGIN
    UPDATE result_history_counts SET total=total-1,saved=saved-(OLD.is_saved=1 AND OLD.is_dismissed=0),
        archived=archived-(OLD.is_dismissed=1) WHERE worker_id=OLD.worker_id;
    DELETE FROM result_history_counts WHERE worker_id=OLD.worker_id AND total=0;
END;
CREATE TRIGGER IF NOT EXISTS result_history_counts_update AFTER UPDATE OF worker_id,is_saved,is_dismissed ON worker_results BEGIN
    UPDATE result_history_counts SET total=total-1,saved=saved-(OLD.is_saved=1 AND OLD.is_dismissed=0),
        archived=archived-(OLD.is_dismissed=1) WHERE worker_id=OLD.worker_id;
    INSERT INTO result_history_counts(worker_id,total,saved,archived)
    VALUES(NEW.worker_id,1,NEW.is_saved=1 AND NEW.is_dismissed=0,NEW.is_dismissed=1)
    ON CONFLICT(worker_id) DO UPDATE SET total=total+1,saved=saved+excluded.saved,archived=archived+excluded.archived;
    DELETE FROM result_history_counts WHERE worker_id=OLD.worker_id AND total=0;
END;
)sql";

// A column name cannot be a bound parameter, so it is joined into the SQL text; it comes only from
// these literals, never from a caller's string.
const char* count_column(HistoryScope scope) {
    switch (scope) {
    case HistoryScope::saved:
        return "saved";
    case HistoryScope::archived:
        return "archived";
    case HistoryScope::all:
        break;
    }
    return "total";
}

}  // namespace

Result<> ensure_result_history_counts(store::Database& connection) {
    // Immediate takes the write lock before the look-up. Two connections therefore cannot both
    // find the table missing, and no result can be written between the seeding and the creation of
    // the triggers.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    bool present = TRY(store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='result_history_counts')"));
    if (!present)
        TRY(connection.execute_batch(k_counts_ddl));
    return transaction.commit();
}

Result<int64_t> kept_result_count(store::Database& connection, std::optional<std::string_view> worker_id,
                                  HistoryScope scope) {
    // SUM over no rows is NULL, as for a task without results, whose row is deleted at zero;
    // COALESCE makes that 0.
    std::string sql = "SELECT COALESCE(SUM(";
    sql += count_column(scope);
    // An absent worker_id is meant to bind as NULL and lets every row through: saved counts of 3
    // and 2 give 5, or 3 for the first task alone.
    sql += "),0) FROM result_history_counts WHERE ?1 IS NULL OR worker_id=?1";
    return store::query_integer(connection, sql, worker_id);
}

Result<int64_t> kept_result_count_of_tasks_named(store::Database& connection,
                                                 std::optional<std::string_view> worker_id, HistoryScope scope,
                                                 std::string_view text) {
    std::string sql = "SELECT COALESCE(SUM(c.";
    sql += count_column(scope);
    // instr() takes % and _ in the text literally, where LIKE would read them as wildcards.
    sql += "),0) FROM result_history_counts c JOIN workers w ON w.id=c.worker_id "
           "WHERE (?1 IS NULL OR c.worker_id=?1) AND instr(lower(w.name),lower(?2))>0";
    return store::query_integer(connection, sql, worker_id, text);
}

}  // namespace tovik::items
