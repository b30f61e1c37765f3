#pragma once
// Moving a running group on before the run engine admits its next step: when every body
// step run of the current iteration has finished, the iteration is recorded and the next
// one expanded, or the group completed.

#include <string_view>

#include "repeat_items/repeat_group_services.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::repeat_items {

// True when a checkpoint was written; false when the run has no active group it may
// advance (not running, not bound to the profile, or the group step no longer iterating)
// or the current iteration is still open. Opens its own immediate transaction on
// `connection`. When recording fails, the group is aborted and the run failed with "The
// repeated group could not record its next checkpoint: {error} Review the task and start
// a new run." in a second transaction, and the first error is answered.
Result<bool> advance_repeat_group(store::Database& connection, const RepeatGroupServices& services,
                                  std::string_view run_id, std::string_view profile_id);

// Whether the run has a group iterating while it runs on the profile: the group
// advance_repeat_group may move on. A run without one has nothing for it to do.
Result<bool> has_active_repeat_group(store::Database& connection, std::string_view run_id,
                                     std::string_view profile_id);

}  // namespace tovik::repeat_items
