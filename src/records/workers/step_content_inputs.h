#pragma once
// Content the user supplies for one plan step: typed text, the choice of the step's
// input mode, and an image taken from a website page. Each names the step by worker,
// plan step and step type; the commands judge the modes and addresses.

#include <optional>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `save_step_text_input`.
struct SaveStepTextInput {
    std::string worker_id;
    std::string plan_step_id;
    std::string step_type;
    std::string input_mode;
    std::optional<std::string> title;  // none keeps a title already set
    std::string content;
};

// Input of `set_step_content_input_mode`.
struct SetStepContentModeInput {
    std::string worker_id;
    std::string plan_step_id;
    std::string step_type;
    std::string input_mode;
};

// Input of `import_step_media_from_url`.
struct ImportStepMediaUrlInput {
    std::string worker_id;
    std::string plan_step_id;
    std::string step_type;
    std::optional<std::string> title;
    std::string page_url;
    std::string image_url;
};

const RecordSpec& record_spec(std::type_identity<SaveStepTextInput>);
const RecordSpec& record_spec(std::type_identity<SetStepContentModeInput>);
const RecordSpec& record_spec(std::type_identity<ImportStepMediaUrlInput>);

}  // namespace tovik::records
