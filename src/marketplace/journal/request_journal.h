#pragma once
// The request journal: saved marketplace requests of one kind, a page at a time.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/marketplace_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::journal {

// The lower-case SHA-256 hex of the compact JSON array [connection, account, kind]: a
// cursor carries it so that it is refused by any other history.
std::string history_scope(std::string_view connection_id, std::string_view account_id, std::string_view kind);

// One page {items, nextCursor} of the saved requests of `kind` ("submissions",
// "decisions" for a moderator, "reports") of `account` on the connection
// `connection_id`: at most 100 items, unanswered requests first and newest first within
// each group, each item as its kind's loader reads it. `cursor` is the `nextCursor` of
// the page before; none asks for the first page. Reads only; one statement per page
// and one keyed read per item.
Result<nlohmann::json> marketplace_request_page(store::Database& connection, std::string_view connection_id,
                                                const records::Account& account, std::string_view kind,
                                                const std::optional<std::string>& cursor);

}  // namespace tovik::marketplace::journal
