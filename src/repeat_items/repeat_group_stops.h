#pragma once
// What stopping or failing a run does to its repeated groups.

#include <cstdint>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::repeat_items {

// The user stopped the run: iterating group steps become "skipped" ("Repeated group
// stopped by the user."), their running attempts too, unfinished iterations and active
// groups "cancelled". On the caller's connection, inside its transaction.
Result<> cancel_repeat_groups_of_run(store::Database& connection, std::string_view run_id, std::int64_t now);

// The run failed with `message`: iterating group steps and their running attempts fail,
// running iterations fail and pending ones are cancelled, queued body step runs are
// skipped, and active groups become "aborted". On the caller's connection, inside its
// transaction.
Result<> fail_repeat_groups_of_run(store::Database& connection, std::string_view run_id, std::int64_t now,
                                   std::string_view message);

}  // namespace tovik::repeat_items
