/*
 * Builds a marketplace pack from its row plus a second query for its items, and a task's version
 * entry as JSON. The item query is keyed by the pack's id and version, so those two columns are
 * read before it runs. Any column that fails ends the read, so no half-filled pack or entry is
 * returned.
 */
#include "store/row_readers/library_row_readers.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace tovik::store {
namespace {

// An INTEGER from 0 to 4294967295. The optional accessor gives none only for NULL, which
// the plain integer accessor then refuses with the column-type error that every other
// non-optional accessor gives for NULL.
Result<std::uint32_t> unsigned_32(const Row& row, int index) {
    if (std::optional<std::uint32_t> value = TRY(row.optional_u32(index)))
        return *value;
    // error() is taken without a check, so integer() must fail here; that holds because only NULL
    // reaches this line.
    return fail(row.integer(index).error());
}

Result<records::MarketplacePackItemReference> read_pack_item_row(const Row& row) {
    records::MarketplacePackItemReference item;
    item.package_id = TRY(row.text(0));
    item.package_version = TRY(unsigned_32(row, 1));
    return item;
}

}  // namespace

Result<records::MarketplacePack> pack_from_row(Database& connection, const Row& row) {
    records::MarketplacePack pack;
    pack.id = TRY(row.text(0));
    pack.version = TRY(unsigned_32(row, 1));
    // SQLite steps the statements of one connection independently, so the outer row stays current
    // and its remaining columns can still be read after the items.
    Statement items = TRY(connection.prepare("SELECT package_id,package_version FROM task_marketplace_pack_items\n"
                                             "WHERE pack_id=?1 AND pack_version=?2 ORDER BY position"));
    TRY(items.bind_all(pack.id, pack.version));
    pack.items = TRY(list_rows(items, read_pack_item_row));
    pack.name = TRY(row.text(2));
    pack.summary = TRY(row.text(3));
    pack.category = TRY(row.text(4));
    pack.status = TRY(row.text(5));
    pack.visibility = TRY(row.text(6));
    // The only pack column where NULL is accepted; a NULL in any other fails the whole pack.
    pack.price_minor = TRY(row.optional_integer(7));
    pack.currency = TRY(row.text(8));
    pack.license_type = TRY(row.text(9));
    pack.content_digest = TRY(row.text(10));
    pack.commercial_state = TRY(row.text(11));
    pack.created_at = TRY(row.integer(12));
    pack.updated_at = TRY(row.integer(13));
    return pack;
}

Result<records::MarketplacePack> read_pack_listing_row(Database& connection, const Row& row) {
    return pack_from_row(connection, row);
}

// The task id comes from the caller because the query filters on it without selecting it. For task
// "t1", a row ("v7", "abc", 3) gives number 3 and a pin of "t1", "v7" and "abc".
Result<nlohmann::json> read_library_source_version_row(std::string_view task_id, const Row& row) {
    nlohmann::json pin = nlohmann::json::object();
    pin["taskId"] = std::string(task_id);
    pin["versionId"] = TRY(row.text(0));
    pin["digest"] = TRY(row.text(1));
    nlohmann::json version = nlohmann::json::object();
    version["pin"] = std::move(pin);
    version["number"] = TRY(row.integer(2));
    return version;
}

}  // namespace tovik::store
