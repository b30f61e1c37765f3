#pragma once
// The input of a seller message draft prepared without an AI provider: the compose
// request, the strategy, the message or template, and the template's variable values.
// Skips keys it does not declare; the command judges the strategy.

#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/grounding/grounded_message_inputs.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

struct DeterministicMessageDraftInput {
    ComposeMessageDraftInput draft;
    std::string strategy;
    std::string message;      // the message, or the template
    nlohmann::json variables;  // null when absent
};

const RecordSpec& record_spec(std::type_identity<DeterministicMessageDraftInput>);

}  // namespace tovik::records
