#pragma once
// The listing's own title: collected titles lose the promotional badges in front of them
// ("NEW LISTING:", "SPONSORED") and the screen-reader link hints behind them ("Opens in a
// new window or tab"), so saved results, duplicate detection and result history compare
// titles rather than decorations.

#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// The cleaned title (UTF-8 in, UTF-8 out). Badges come off only at the start and hints
// only at the end, never leaving an empty title; empty only for a blank input. Never fails.
std::string clean_listing_title(std::string_view title);

// For every result saved before raw titles were kept (`raw_title` NULL): the old title
// becomes `raw_title` and its cleaned form `title`. Runs without a transaction of its own,
// as part of the upgrade; fails with the store's text.
Result<> backfill_raw_titles(store::Database& connection);

}  // namespace tovik::items
