#pragma once
// A condition step's decision taking effect in a live run: the condition completes and,
// when no item qualified, the later queued steps it closes off are skipped, all at once.

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "items/live/run_step_services.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// In one immediate transaction on `connection`: accepts the report, skips the later
// queued step runs of the condition's workstream (or of the whole task with `whenNoMatch`
// "finish_task") unless `controlDecision.continue` is true, counts them in the output's
// `summary.skippedStepCount`, and completes the condition with the output. Failures roll
// everything back: the engine's refusal, "Only the current condition may record this
// decision.", the store's text, or the live item action's sentence.
Result<> record_control_decision(store::Database& connection, const RunStepServices& services,
                                 const LiveStepRun& step, const nlohmann::json& settings, nlohmann::json output);

}  // namespace tovik::items
