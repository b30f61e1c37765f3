#pragma once
// One step of a worker as the worker editor sends it, and the settings of a question
// step. (The question a run raises, `InformationRequestInput`, is with the information
// request records.)

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Skips keys it does not declare.
struct StepInput {
    std::optional<std::string> id;  // none for a step not stored yet
    std::string step_type;
    std::string label;
    std::string config_json;  // the step's settings as JSON text, unread
    std::optional<bool> is_enabled;
};

// The settings of an `ask_question` step; read as "Settings". Refuses keys it does not
// declare, so a settings object with any further key fails validation.
struct QuestionStepSettings {
    std::string question;
    std::string answer_type = "short_text";
    std::vector<std::string> choices;
};

const RecordSpec& record_spec(std::type_identity<StepInput>);
const RecordSpec& record_spec(std::type_identity<QuestionStepSettings>);

}  // namespace tovik::records
