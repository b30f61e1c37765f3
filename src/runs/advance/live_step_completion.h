#pragma once
// The engine's side of a finished step attempt: the guard every completion passes (the
// report belongs to the current running attempt of the run's runtime) and the one writer
// that completes a step run with its output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// The four values that name one step attempt.
struct StepAttemptIdentity {
    std::string runtime_id;
    std::string run_id;
    std::string step_run_id;
    std::int64_t attempt_number = 0;
};

// False unless the step run is running; a click or text entry must also be approved.
bool is_step_authorized_to_run(std::string_view step_type, std::string_view status, std::string_view approval_state);

// The step's type when `attempt` is the current attempt of a running or paused run bound
// to its runtime and the step may run; else "Stale child response ignored; its parent
// invocation is no longer current.", "Stale live-step response ignored", the local settings'
// refusals or "The website step is not currently authorized to run.". Reads on the
// caller's connection, inside its transaction if any.
Result<std::string> accept_live_step_response(store::Database& connection, const StepAttemptIdentity& attempt);

// Completes the step run with `output_json` (NULL when none) in its own immediate
// transaction, after the guard above has passed again inside it. An item list output is
// stored with each item's provenance (`items::apply_live_item_action`), whose refusals
// ("The item output is unreadable.", the input readers' sentences) leave the step running.
Result<> complete_step_run(store::Database& connection, const StepAttemptIdentity& attempt,
                           const std::optional<std::string>& output_json);

// The same completion inside the caller's immediate transaction, which the caller commits.
Result<> record_step_completion(store::Database& connection, const StepAttemptIdentity& attempt,
                                const std::optional<std::string>& output_json);

}  // namespace tovik::runs
