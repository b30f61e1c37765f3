#pragma once
// The asking side of `ask_question` steps: a live (or isolated test) run that reaches one
// stores an open question tied to the step attempt and pauses until it is answered.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// The run engine's admission of a step response for (profile, run, step run, attempt):
// answers the step's type, or the refusal of a stale or unauthorized response. Called
// inside the asking transaction.
using LiveStepAdmission =
    std::function<Result<std::string>(store::Database& connection, std::string_view profile_id, std::string_view run_id,
                                      std::string_view step_run_id, std::int64_t attempt)>;

// Checks the step's settings (before the store is touched), then in one immediate
// transaction: admits the attempt, stores the question ("question" id, stage
// "workflow-question:<live|test>:<step id>") with its link to the attempt, sets the step
// run waiting and the run paused, the execution binding and (not for a test run) the
// worker to needs_attention, and records "information_needed". A run the user paused
// meanwhile asks nothing: its step is queued again and the attempt skipped. Runs on the
// caller's connection; after a failure nothing of it remains.
Result<> ask_workflow_question(store::Database& connection, std::string_view profile_id, std::string_view run_id,
                               std::string_view step_run_id, std::int64_t attempt, const nlohmann::json& settings,
                               const LiveStepAdmission& admit);

// Whether a question step asked this question.
Result<bool> is_workflow_question(store::Database& connection, std::string_view request_id);

// The plan version of the live, paused run that waits on this open, undismissed question
// at its current step attempt; none in every other case.
Result<std::optional<std::string>> workflow_question_plan_version(store::Database& connection,
                                                                  std::string_view request_id);

}  // namespace tovik::runs
