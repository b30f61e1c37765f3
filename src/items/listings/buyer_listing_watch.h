#pragma once
// The buyer listing watch: what each completed search read of a buyer run saw of the
// listings saved before, with their verified price changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// What one completed collection step saw on a search results page.
struct BuyerSearchObservation {
    std::string search_url;  // canonical
    std::string run_id;
    std::vector<nlohmann::json> items;  // at most 200
    std::int64_t checked_at = 0;
    std::int64_t step_row = 0;
};

enum class MarkNew { on_price_change, never };

// The currency and amount of a money record that shows one exact price in visible text
// with a three-letter currency; nothing for anything else. Pure.
std::optional<std::pair<std::string, double>> verified_listing_price(const nlohmann::json& money);

// Applies one observation: an observation with an unusable item is ignored as a whole;
// an older or repeated read of the search changes nothing; otherwise each listing saved
// from this search by an earlier run gets its watch rebuilt and, when its verified price
// moved, a change record, a new feed time and (unless dismissed) the new mark. On the
// caller's connection and transaction; the store's or JSON reader's text on failure.
Result<> update_buyer_listing_watch(store::Database& connection, std::string_view worker_id,
                                    const BuyerSearchObservation& observation, MarkNew mark_new);

// Applies every search read of a completed live run, oldest first. Called inside the
// transaction that completes the run.
Result<> record_buyer_search_checks(store::Database& connection, std::string_view worker_id,
                                    std::string_view run_id, MarkNew mark_new);

// The one-time fill of the watch from the runs completed before it existed; never marks
// results new. Records itself as version 54 in its own immediate transaction.
Result<> apply_regional_buyer_listing_observations(store::Database& connection);

}  // namespace tovik::items
