#pragma once
// The arguments of the agent tools that read a shared question and suggest an answer to
// it. Both refuse keys they do not declare; the tools judge the code afterwards.

#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Read as "Read".
struct SharedQuestionRead {
    std::string code;  // the single-question code
};

// Read as "Suggest".
struct SharedQuestionSuggest {
    std::string code;
    nlohmann::json answer;  // kept exactly as given; null is an answer
};

const RecordSpec& record_spec(std::type_identity<SharedQuestionRead>);
const RecordSpec& record_spec(std::type_identity<SharedQuestionSuggest>);

}  // namespace tovik::records
