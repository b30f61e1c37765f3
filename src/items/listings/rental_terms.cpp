/*
 * Reduces a rental item to a fixed set of terms so that two readings of one home can be compared,
 * and applies the same reduction to the item saved last for a listing address.
 */
#include "items/listings/rental_terms.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"

namespace tovik::items {
namespace {

}  // namespace

nlohmann::json rental_terms(const nlohmann::json& item) {
    nlohmann::json terms = nlohmann::json::object();
    for (const char* key : {"rentUsd", "address", "bedrooms", "listedAvailable", "availability"}) {
        auto found = item.is_object() ? item.find(key) : item.end();
        // The key is written even when the item lacks it, so a missing term and an explicit null
        // compare as equal.
        terms[key] = item.is_object() && found != item.end() ? *found : nlohmann::json();
    }
    return terms;
}

Result<std::optional<nlohmann::json>> latest_saved_rental_terms(store::Database& connection,
                                                                std::string_view worker_id,
                                                                std::string_view source_url) {
    // The rowid settles results created at the same time. SQLite returns NULL for an item that is
    // absent or JSON null, and both end as nothing.
    auto saved = TRY(store::query_row(
        connection,
        "SELECT json_extract(metadata_json,'$.item') FROM worker_results WHERE worker_id=?1 AND source_url=?2 "
        "AND json_valid(metadata_json) AND json_extract(metadata_json,'$.resultKind')='rental_listing' "
        "ORDER BY created_at DESC, rowid DESC LIMIT 1",
        store::read_optional_text_row, worker_id, source_url));
    if (!saved || !*saved)
        return std::optional<nlohmann::json>{};
    nlohmann::json item = TRY(json::parse(**saved));
    return std::optional<nlohmann::json>(rental_terms(item));
}

}  // namespace tovik::items
