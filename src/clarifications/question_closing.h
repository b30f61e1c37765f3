#pragma once
// Closing a question without an answer: continuing with its safe alternative, or
// cancelling the paused task (or the draft revision) that asked it.

#include <functional>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::clarifications {

// Stops a question step's run through run control, given the runtime that owns it; on the
// caller's connection inside its transaction.
using QuestionRunStop =
    std::function<Result<>(store::Database& connection, std::string_view runtime_id, std::string_view run_id)>;

// Takes the question's safe alternative: the question must be open, unchanged since the
// user reviewed it (`review_revision`), and allow continuing without an answer. A draft it
// held goes back to review (and then its paused run completes); the worker goes back to
// its schedule once nothing blocks it. Holds the question's update claim; one immediate
// transaction on a connection of its own.
Result<> skip_information_request(std::string_view request_id, std::string_view review_revision);

// Cancels an open or answered question. A question step's question is closed by stopping
// its run with `stop_run`. Any other: its paused run is cancelled together with the run's
// other pending questions, a blocking question pauses its worker, and drafts they held go
// back to review. Claims the question and each sibling it closes; one immediate
// transaction on a connection of its own.
Result<> cancel_information_request(std::string_view request_id, const QuestionRunStop& stop_run);

// The run stop of the program: run control's "stop" inside the caller's transaction.
QuestionRunStop program_question_run_stop();

}  // namespace tovik::clarifications
