#pragma once
// The latest check of a saved rental home: the newest complete, verifiable read of its
// listings board made since the home was found, and what that read showed of the home.

#include <optional>
#include <string>
#include <string_view>

#include "records/results/rental_check.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// The identity of a rental listings board: "https://{name}.appfolio.com" for an https
// address without user, password, port, query or fragment whose path is /listings,
// /listings/, /listings/listings or /listings/listings/. Nothing otherwise. Pure.
std::optional<std::string> rental_board_key(std::string_view address);

// The check of the rental result, or none when there is nothing to report (no such
// rental result, or no read since). Fails with "The rental finding has no recorded
// board.", "The rental finding has an unreadable board address.", "The rental board
// coverage could not be verified." (every candidate read unverifiable), the JSON reader's
// or the store's text. Only reads, on the caller's connection.
Result<std::optional<records::RentalCheck>> latest_rental_check(store::Database& connection,
                                                                std::string_view result_id);

}  // namespace tovik::items
