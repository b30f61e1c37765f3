#include "upgrade/final_schema.h"

#include "store/sqlite/enclosing_transaction.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "upgrade/upgrade_list.h"

namespace tovik::upgrade {

Result<std::vector<std::string>> read_schema_objects(store::Database& connection) {
    // A shadow table is created by its virtual table's own CREATE statement; sqlite_sequence
    // by the first table with AUTOINCREMENT, at the same place in the order.
    auto statement = TRY(connection.prepare(
        "SELECT m.sql FROM sqlite_master m WHERE m.sql IS NOT NULL AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "AND NOT EXISTS(SELECT 1 FROM pragma_table_list l WHERE l.schema = 'main' AND l.name = m.name "
        "AND l.type = 'shadow') ORDER BY m.rowid"));
    std::vector<std::string> objects;
    while (TRY(statement.step()))
        objects.push_back(TRY(statement.row().text(0)));
    return objects;
}

Result<> create_schema_objects(store::Database& connection, std::span<const std::string_view> objects) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    for (std::string_view object : objects)
        TRY(connection.execute_batch(object));
    return transaction.commit();
}

Result<> create_store_at_final_schema(store::Database& connection, std::span<const std::string_view> objects) {
    auto whole = TRY(store::EnclosingTransaction::begin(connection));
    // Judged again under the write lock: another process may have given the file its
    // schema between the caller's look and this transaction, and its tables are then
    // left to the upgrade list, which finds them in place.
    if (TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master)")))
        return {};
    for (std::string_view object : objects)
        TRY(connection.execute_batch(object));
    TRY(migrate_database(connection));
    return whole.commit();
}

}  // namespace tovik::upgrade
