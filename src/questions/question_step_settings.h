#pragma once
// The settings of an `ask_question` step, and the choice lists of choice questions.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/worker_step_inputs.h"
#include "support/result.h"

namespace tovik::questions {

// Reads the settings as a question set-up (`question`, `answerType`, `choices`, no other
// key) and checks the question text, the answer format and, for the two choice formats,
// the choices. Answers the set-up as read (choices untrimmed) or the sentence of the first
// failed check. Reads only its argument.
Result<records::QuestionStepSettings> validate_question_step_settings(const nlohmann::json& settings);

// A JSON text holding 1 to 64 distinct, non-blank choices of at most 1,024 bytes each,
// answered unchanged in their order.
Result<std::vector<std::string>> read_answer_choices(std::string_view choices_json);

}  // namespace tovik::questions
