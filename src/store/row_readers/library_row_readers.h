#pragma once
// Row readers of the task library: saved marketplace packs with their items, and the
// published versions of a task as the version pins the library offers.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/library_views.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

// One row of a pack query that selects "id,version,name,summary,category,status,
// visibility,price_minor,currency,license_type,content_digest,commercial_state,created_at,
// updated_at". Reads id and version (unsigned 32-bit), then loads the pack's items in
// position order with a second statement on `connection` (the same connection whose
// statement is positioned on `row`), then reads the other columns. Fails with the first
// error of either statement.
Result<records::MarketplacePack> pack_from_row(Database& connection, const Row& row);

// The row reader of the pack listing: pack_from_row on the listing's own connection.
Result<records::MarketplacePack> read_pack_listing_row(Database& connection, const Row& row);

// One row of "SELECT id,digest,version_number FROM task_callable_versions WHERE
// task_id=?1 ...", with `task_id` the task the listing was asked for:
// {"number": version_number, "pin": {"digest": ..., "taskId": task_id, "versionId": id}}.
Result<nlohmann::json> read_library_source_version_row(std::string_view task_id, const Row& row);

}  // namespace tovik::store
