#pragma once
// The user's marketplace packs: loading one private pack version, listing the current
// version of each pack, and removing a version. Saving a pack lives with the marketplace
// (`marketplace/pack_saving.h`), because it reads its member releases through the signed
// release checks.

#include <cstdint>
#include <string_view>
#include <vector>

#include "records/marketplace/library_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::library {

// The columns every pack query selects, in the order `store::pack_from_row` reads them.
inline constexpr std::string_view k_pack_columns =
    "id,version,name,summary,category,status,visibility,price_minor,currency,license_type,content_digest,"
    "commercial_state,created_at,updated_at";

// One private pack version that is not deleted (a superseded one too). Fails with "This
// pack was removed. Review its tasks before saving again." when there is none, else with
// the store's text. Reads on the caller's connection, inside its transaction if any.
Result<records::MarketplacePack> check_private_pack_exists(store::Database& connection, std::string_view id,
                                                           uint32_t version);

// The current draft of every pack, most recently changed first (ties by id). One query for
// the packs and one per pack for its items; no transaction.
Result<std::vector<records::MarketplacePack>> list_marketplace_packs(store::Database& connection);

// Marks one private draft version deleted, once: removing it again succeeds and keeps the
// first removal time. Fails with "This pack is no longer available." when no private
// draft or deleted version matches. One guarded statement.
Result<> remove_marketplace_pack(store::Database& connection, std::string_view id, uint32_t version, int64_t now);

}  // namespace tovik::library
