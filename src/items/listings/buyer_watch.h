#pragma once
// The buyer watch records as the result lists read them: the identity of a search on the
// listing site, and whether each listed buyer result was seen in the latest read of its
// search.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/results/result_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// The canonical address of a search on the listing site's main host: https, no user,
// password or port, a path under /search/area/{area}, a query holding cat=sss and a
// non-blank query, its pairs sorted by name then value and encoded again, no fragment.
// Nothing for any other text. Pure.
std::optional<std::string> canonical_buyer_search_url(std::string_view address);

// Adds `seenInLatest`, `checkedAt` and `cardsRead` to the watch of each listed buyer
// result whose search was read after it was saved, by a run other than the one that saved
// it (a result without a watch gets one holding only these keys). Reads each worker's
// search once per call, on the caller's connection; fails only with the store's text.
Result<> annotate_buyer_watch_checks(store::Database& connection, std::vector<records::WorkerResult>& results);

}  // namespace tovik::items
