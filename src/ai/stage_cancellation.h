#pragma once
// Cancelling the AI work of one stage of a run: the wish is recorded in the store and the
// coordinator asks before each provider call and after each answer. Nothing in flight is
// interrupted; rows are never deleted, so the stage stays cancelled.

#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ai {

// Records the cancellation of "<run id>:<stage id>" (the ids exactly as given); blank ids
// fail with "A run and stage are required for cancellation" before the store is opened.
Result<> cancel_ai_stage(std::string_view run_id, std::string_view stage_id);

// False without a query unless both ids are present.
Result<bool> is_ai_stage_cancelled(store::Database& connection, const std::optional<std::string>& run_id,
                                   const std::optional<std::string>& stage_id);

}  // namespace tovik::ai
