#pragma once
// The "Check visible details" operation: each job or marketplace listing gets a
// `visibleDetails` record of what it plainly states (price or pay, whether it fits the
// user's maximum or minimum, whether the requested location and work arrangement are
// shown). Nothing is inferred; what is not visible is reported as such.

#include <nlohmann/json_fwd.hpp>

#include "items/operations/item_lists.h"
#include "support/result.h"

namespace tovik::items {

// Settings: `kind` ("job" or "marketplace", exact; required), `budget` (marketplace) or
// `minimumPay` (job) as the user typed them, `location` and `workMode` (job). Answers
// `items` (object items annotated with `visibleDetails`, others unchanged) and `summary`
// (`inputCount`, `checkedCount`, `explicitMoneyCount`, `ambiguousMoneyCount`,
// `moneyNotVisibleCount`, `basis`). The only failure: "Choose whether these are job or
// marketplace listings". Takes the items over.
Result<nlohmann::json> check_listing_criteria(const nlohmann::json& settings, ItemList items);

}  // namespace tovik::items
