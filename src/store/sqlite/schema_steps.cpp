/*
 * Brings an SQLite store's tables up to date by looking at the schema first and writing only when
 * something is missing. A first look takes no write lock. When it finds a gap, the change runs
 * either in the caller's own transaction, which must already hold the write lock, or in a new
 * transaction that looks again before changing anything. Whole DDL texts take a simpler path: the
 * names they create are looked up, and the text is run if one is absent. Migration rows are read
 * and written separately, so the caller decides when a step counts as applied.
 */
#include "store/sqlite/schema_steps.h"

#include <cctype>
#include <string>

#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/enclosing_transaction.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::store {

namespace {

// A caller's transaction that has not taken the write lock (a read snapshot) made the look at
// the schema without it: another process may change the schema before this one's change
// takes the lock, and the change would then be made twice. Such a caller is refused before
// anything is changed; one whose transaction writes looked under the lock already.
Result<> require_write_lock_of_callers_transaction(const Database& connection) {
    if (connection.holds_write_lock())
        return {};
    return fail("The store's tables can only be changed inside a transaction that holds the write lock.");
}

Result<bool> column_present(Database& connection, std::string_view table, std::string_view column) {
    std::string pragma = "PRAGMA table_info(" + std::string(table) + ")";
    Statement columns = TRY(connection.prepare(pragma));
    while (TRY(columns.step())) {
        // Column 1 of table_info is the name; column 0 is its position. Returning early is fine:
        // the statement's destructor ends the read before a later ALTER TABLE runs.
        if (TRY(columns.row().text(1)) == column)
            return true;
    }
    return false;
}

}  // namespace

Result<> add_column_if_missing(Database& connection, std::string_view table,
                               std::string_view column, std::string_view definition) {
    if (TRY(column_present(connection, table, column)))
        return {};
    std::string alter = "ALTER TABLE " + std::string(table) + " ADD COLUMN " +
                        std::string(column) + " " + std::string(definition);
    // With autocommit off a transaction is already open, and SQLite refuses a BEGIN inside it. The
    // addition joins that transaction, and its owner commits.
    if (!connection.is_autocommit()) {
        TRY(require_write_lock_of_callers_transaction(connection));
        return connection.execute(alter);
    }
    // Another process may add the same column between the look above and the change: the
    // look is made again under the write lock, and only the first adds it.
    auto transaction = TRY(Transaction::begin(connection, TransactionKind::Immediate));
    if (TRY(column_present(connection, table, column)))
        return transaction.commit();
    TRY(connection.execute(alter));
    return transaction.commit();
}

// Outside a caller's transaction each addition commits by itself, so columns added before a
// failure stay. A repeated call skips them.
Result<> add_columns_if_missing(Database& connection, std::span<const ColumnAddition> additions) {
    for (const ColumnAddition& addition : additions)
        TRY(add_column_if_missing(connection, addition.table, addition.column, addition.definition));
    return {};
}

// An empty list gives true.
Result<bool> columns_present(Database& connection, std::span<const ColumnAddition> additions) {
    for (const ColumnAddition& addition : additions)
        if (!TRY(column_present(connection, addition.table, addition.column)))
            return false;
    return true;
}

Result<> change_schema_when_missing(Database& connection, const std::function<Result<bool>()>& complete,
                                    const std::function<Result<>()>& change) {
    if (TRY(complete()))
        return {};
    if (!connection.is_autocommit()) {
        // Holding the lock means the look above cannot have gone stale, so `complete` is not asked
        // a second time here.
        TRY(require_write_lock_of_callers_transaction(connection));
        return change();
    }
    auto whole = TRY(EnclosingTransaction::begin(connection));
    if (!TRY(complete()))
        TRY(change());
    return whole.commit();
}

namespace {

// Counts without overlap and by exact case: "aa" is found twice in "aaaa". The word must not be
// empty, or the search would stay at one place forever.
std::size_t count_of(std::string_view text, std::string_view word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size()))
        ++count;
    return count;
}

}  // namespace

Result<bool> schema_objects_present(Database& connection, std::string_view ddl) {
    constexpr std::string_view k_when_missing = "IF NOT EXISTS";
    // "CREATE TABLE IF NOT EXISTS a(x); DROP TABLE b;" counts 1, 1 and 2 semicolons, so it gives
    // false and the text is run. The last statement may omit its semicolon. A trigger body's inner
    // semicolons also lead to false, which costs only a needless run. Empty text gives true.
    if (count_of(ddl, k_when_missing) != count_of(ddl, "CREATE") || count_of(ddl, ";") > count_of(ddl, "CREATE"))
        return false;
    Statement exists = TRY(connection.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_schema WHERE name=?1)"));
    for (std::size_t at = ddl.find(k_when_missing); at != std::string_view::npos; at = ddl.find(k_when_missing, at)) {
        at += k_when_missing.size();
        while (at < ddl.size() && std::isspace(static_cast<unsigned char>(ddl[at])))
            ++at;
        // The name ends at a space, "(" or ";": "IF NOT EXISTS items(id)" yields "items".
        std::size_t end = at;
        while (end < ddl.size() && !std::isspace(static_cast<unsigned char>(ddl[end])) && ddl[end] != '(' &&
               ddl[end] != ';')
            ++end;
        TRY(exists.bind_all(ddl.substr(at, end - at)));
        const bool present = TRY(exists.step()) && TRY(exists.row().integer(0)) != 0;
        // SQLite refuses new bindings on a statement that has stepped to a row, so it is reset
        // before the next name.
        exists.reset();
        if (!present)
            return false;
    }
    return true;
}

Result<> execute_schema_when_missing(Database& connection, std::string_view ddl) {
    if (TRY(schema_objects_present(connection, ddl)))
        return {};
    return connection.execute_batch(ddl);
}

Result<bool> migration_applied(Database& connection, int version) {
    return query_bool(connection, "SELECT EXISTS(SELECT 1 FROM tovik_schema_migrations WHERE version=?1)", version);
}

// Both forms share this, so their SQL must keep ?1 as version, ?2 as name and ?3 as time.
static Result<> insert_migration(Database& connection, std::string_view sql, int version,
                                 std::string_view name) {
    Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(version, name, now_ms()));
    return statement.run();
}

Result<> record_migration(Database& connection, int version, std::string_view name) {
    return insert_migration(
        connection,
        "INSERT INTO tovik_schema_migrations (version, name, applied_at) VALUES (?1, ?2, ?3)",
        version, name);
}

// An ignored insert also succeeds, so the caller cannot tell whether a row was added.
Result<> record_migration_if_missing(Database& connection, int version, std::string_view name) {
    return insert_migration(connection,
                            "INSERT OR IGNORE INTO tovik_schema_migrations (version, name, "
                            "applied_at) VALUES (?1, ?2, ?3)",
                            version, name);
}

}  // namespace tovik::store
