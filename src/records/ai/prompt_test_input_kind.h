#pragma once
// The record-engine form of `StepAiPromptTestInput`, for command arguments read through
// `read_from_value`. Reading only: the input is never written.

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "records/ai/prompt_inputs.h"

namespace tovik::records {

template <>
struct Kind<StepAiPromptTestInput> {
    static json::ReadResult<StepAiPromptTestInput> read_value(const nlohmann::json& value, ValueMode) {
        auto read = read_step_ai_prompt_test_input(value);
        if (!read)
            return json::read_failure(std::move(read.error()));
        return std::move(*read);
    }
    static json::ReadResult<StepAiPromptTestInput> read_text(json::TextReader& reader) {
        auto value = reader.read_any();
        if (!value)
            return std::unexpected(value.error());
        return read_value(*value, ValueMode::plain);
    }
};

}  // namespace tovik::records
