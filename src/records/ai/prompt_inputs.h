#pragma once
// The inputs of the step AI configuration commands: saving a prompt version, comparing
// two versions, testing a step's prompt, and naming the step whose execution editor or
// supplied content is shown. They skip keys they do not declare.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/ai/ai_execution.h"
#include "records/engine/record_declaration.h"
#include "support/result.h"

namespace tovik::records {

struct SavePromptInput {
    std::optional<std::string> id;  // the saved prompt, when one exists
    std::string name;
    std::string scope_type;
    std::optional<std::string> scope_id;
    std::string skill_id;
    std::string capability_id;
    std::string base_prompt_id;
    int64_t base_prompt_version = 0;
    std::string prompt_body;
};

struct ComparePromptInput {
    std::string prompt_id;
    int64_t left_version = 0;
    int64_t right_version = 0;
};

// A trial run of one step's prompt. The review's keys stand beside the others in the
// same object, so this input has no array form; its reader is hand-written and reached
// through "records/ai/prompt_test_input_kind.h".
struct StepAiPromptTestInput {
    std::string worker_id;
    std::string skill_id;
    nlohmann::json configuration;  // null when absent
    PromptTestReview review;
};

struct StepEditorRequest {
    std::string worker_id;
    std::string step_id;
    std::string step_type;
    std::string capability_id;  // empty when the step has none
};

struct StepContentInputRequest {
    std::string worker_id;
    std::string plan_step_id;
    std::string step_type;
};

const RecordSpec& record_spec(std::type_identity<SavePromptInput>);
const RecordSpec& record_spec(std::type_identity<ComparePromptInput>);
const RecordSpec& record_spec(std::type_identity<StepEditorRequest>);
const RecordSpec& record_spec(std::type_identity<StepContentInputRequest>);

// Reads the prompt test input from a JSON object; any other value fails with "invalid
// type: ..., expected struct StepAiPromptTestInput".
Result<StepAiPromptTestInput> read_step_ai_prompt_test_input(const nlohmann::json& value);

}  // namespace tovik::records
