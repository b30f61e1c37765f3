/*
 * Reads and retires rows of the pack table with one main statement per call, bound to the caller's
 * connection. Both reads select `k_pack_columns`, and the row readers also take the connection.
 * Removal only changes the status, so a removed version stays in the table but drops out of both
 * reads.
 */
#include "library/packs.h"

#include <string>

#include "store/row_readers/library_row_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::library {

Result<records::MarketplacePack> check_private_pack_exists(store::Database& connection, std::string_view id,
                                                           uint32_t version) {
    static const std::string sql = "SELECT " + std::string(k_pack_columns) +
                                   "\nFROM task_marketplace_packs WHERE id=?1 AND version=?2"
                                   "\nAND visibility='private' AND status!='deleted'";
    store::Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(id, version));
    if (!TRY(statement.step()))
        return fail("This pack was removed. Review its tasks before saving again.");
    return store::pack_from_row(connection, statement.row());
}

Result<std::vector<records::MarketplacePack>> list_marketplace_packs(store::Database& connection) {
    static const std::string sql = "SELECT " + std::string(k_pack_columns) +
                                   " FROM task_marketplace_packs"
                                   "\nWHERE status NOT IN ('deleted','superseded') ORDER BY updated_at DESC,id";
    store::Statement statement = TRY(connection.prepare(sql));
    std::vector<records::MarketplacePack> packs;
    // The outer statement is still open while each row is read on the same connection; a failure
    // at any row drops the whole list.
    while (TRY(statement.step()))
        packs.push_back(TRY(store::read_pack_listing_row(connection, statement.row())));
    return packs;
}

Result<> remove_marketplace_pack(store::Database& connection, std::string_view id, uint32_t version, int64_t now) {
    // An already deleted row matches too and keeps its time: removed at 100 and again at 200, it
    // still says 100 and counts as one changed row.
    TRY(store::execute(connection,
                       "UPDATE task_marketplace_packs SET status='deleted',updated_at=CASE WHEN status='deleted' "
                       "THEN updated_at ELSE ?3 END WHERE id=?1 AND version=?2 AND visibility='private' AND status "
                       "IN ('draft','deleted')",
                       id, version, now));
    // Read straight after the update, before another statement on this connection can replace the
    // count.
    if (connection.changes() == 0)
        return fail("This pack is no longer available.");
    return {};
}

}  // namespace tovik::library
