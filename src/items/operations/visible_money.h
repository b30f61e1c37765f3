#pragma once
// Money amounts that a listing's text shows plainly: a `$` followed by digits. Nothing is
// guessed: a text with no amount, or with several that cannot be told apart, says so.
// The same reader interprets what the user typed as a maximum price or minimum pay.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::items {

enum class PeriodicAmounts {
    kept,     // pay rates: "$45/hr" counts
    dropped,  // prices: "$1,200/mo" is no price and is left out
};

// The `VisibleMoney` record: `status` "explicit_visible_text" with `currency` "USD",
// `minimum`, `maximum` (floating-point), `period` ("hour", "year", "month", "week" or
// null) and `raw` (the slice read); "ambiguous_visible_text" with `reason`
// ("multiple_amounts" or "mixed_periods"); or "not_visible_in_summary" alone. Pure.
nlohmann::json read_visible_money(std::string_view text, PeriodicAmounts periodic);

}  // namespace tovik::items
