#pragma once
// A failed step attempt: retried, skipped or failing its run, as the step's saved failure
// choice says. Isolated tests never retry or skip.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "runs/advance/live_step_completion.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

namespace failure_choice {
struct Retry {};
struct Skip {};
struct Fail {
    std::string message;
};
}  // namespace failure_choice

struct StepFailureChoice {
    std::variant<failure_choice::Retry, failure_choice::Skip, failure_choice::Fail> action;
    std::int64_t maximum_attempts = 2;  // after clamping to 1..5
};

// From `onFailure` ("retry", "skip", anything else pauses) and `retryMaximumAttempts`. Pure.
StepFailureChoice choose_step_failure_action(std::string_view step_type, std::string_view execution_mode,
                                             const nlohmann::json& settings, std::int64_t attempt_number,
                                             std::string_view failure);

enum class AfterFailure {
    wait,     // nothing to do now: the run failed, is paused, or the report was stale
    advance,  // the running run goes on to its next (or the same) step
};

// Applies the choice to the current running attempt in one immediate transaction; a stale
// attempt writes nothing and answers wait. Requires: no transaction open on `connection`.
Result<AfterFailure> apply_step_failure_choice(store::Database& connection, const StepAttemptIdentity& attempt,
                                               std::string_view failure);

// Fails the step run of `attempt` that waits for its approval, and its run, with `failure`,
// as a failed step fails its run (its worker then needs attention), in one immediate
// transaction; answers whether it did (false: the step no longer waits for its approval).
// No failure choice applies: the approval was asked on a page that is gone. Requires: no
// transaction open on `connection`.
Result<bool> fail_step_waiting_for_approval(store::Database& connection, const StepAttemptIdentity& attempt,
                                            std::string_view failure);

}  // namespace tovik::runs
