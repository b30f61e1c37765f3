#pragma once
// The rental terms of a listing (rent, address, bedrooms, advertised availability), and
// those of the latest rental result saved for the same listing.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// An object of exactly `rentUsd`, `address`, `bedrooms`, `listedAvailable` and
// `availability`, each copied from the item (null when missing; all null for a value
// that is no object).
nlohmann::json rental_terms(const nlohmann::json& item);

// The terms of the worker's newest rental result for the listing address, nothing when
// there is none or it kept no item; the JSON reader's text for an unreadable item, the
// store's text otherwise. Reads on the caller's connection.
Result<std::optional<nlohmann::json>> latest_saved_rental_terms(store::Database& connection,
                                                                std::string_view worker_id,
                                                                std::string_view source_url);

}  // namespace tovik::items
