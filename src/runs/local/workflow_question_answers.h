#pragma once
// Everything between the answer to a question step and the run's next step: the run is put
// back to waiting so that the scheduler's resume pass continues it, answers that authorized
// agent links gave in advance are applied, and the answer becomes the step's output.

#include <cstdint>
#include <functional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Inside the caller's open transaction: when the answered question belongs to a step that
// still waits on it (the run paused at that attempt, its binding needing attention), marks
// the question resumed, lets the step and the run wait until `now`, sets the worker
// running (not for a test run) and the binding 'waiting_until'; answers true. False for a
// question no step asked. Otherwise "This run is no longer waiting for this answer. Reopen
// the task." or "The question lost its execution session."; the caller rolls back.
Result<bool> resume_workflow_question_run(store::Database& connection, std::string_view request_id, std::int64_t now);

// The scheduler's pass over answers that an outside agent gave through a link the user
// authorized for the run's plan version, before the link expired: each is stored and its
// run resumed in an immediate transaction of its own, in request id order. A failing
// answer is rolled back and logged ("[tovik-scheduler] could not resume question <id>:
// <error>") and the pass goes on. Answers how many were applied; fails only when the
// candidates cannot be read.
Result<std::int64_t> apply_authorized_workflow_answers(store::Database& connection, std::int64_t now,
                                                       const std::function<void(std::string_view line)>& log);

// The output of the answered question step: {"answerType", "items": [{"answer", "text",
// "title"}]}, the one item the next connected step receives. Fails with "The approved answer
// for this step is unavailable.", "The saved answer is unreadable.", the answer type's check
// or "Enter a finite number.".
Result<nlohmann::json> read_question_step_output(store::Database& connection, std::string_view run_id,
                                                 std::string_view step_run_id);

}  // namespace tovik::runs
