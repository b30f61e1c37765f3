#pragma once
// The user's answer to one open question: checked against the question the user reviewed,
// its answer type, choices and scopes, stored with its provenance, remembered when asked,
// and then handed on to the work that waited for it.

#include "records/runs/information_request.h"
#include "records/runs/question_answer_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::clarifications {

enum class AnswerOutcome {
    continue_work,             // an ordinary question: its continuation runs next
    workflow_question_resumed  // a question step's run now waits for the scheduler
};

// The checks and the store changes of one answer, in one immediate transaction; a failure
// leaves the question open and writes nothing.
Result<AnswerOutcome> apply_information_answer(store::Database& connection,
                                               const records::InformationAnswerInput& input);

// Applies the answer on a connection of its own, then continues the waiting work (a
// question step's run was already resumed inside the answer). Answers the question as it
// then is; a failed continuation answers its error with the answer kept.
Result<records::InformationRequest> answer_information_request(const records::InformationAnswerInput& input);

}  // namespace tovik::clarifications
