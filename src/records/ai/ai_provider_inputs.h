#pragma once
// The input that saves the image provider's connection and the filters of the AI request
// inspector's list. Both skip keys they do not declare.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct GoogleConfigurationInput {
    std::optional<std::string> id;  // none for a new connection
    std::optional<std::string> display_name;
    std::string api_key;
    std::optional<int64_t> expected_revision;  // the revision the page last showed
    std::optional<std::string> image_model;
};

struct AiInspectorFilters {
    std::optional<std::string> search;
    std::optional<std::string> skill;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<std::string> outcome;
    std::optional<std::string> mode;
    std::optional<bool> validation_failure;
    std::optional<bool> policy_failure;
    std::optional<uint64_t> offset;
    std::optional<uint64_t> limit;
};

const RecordSpec& record_spec(std::type_identity<GoogleConfigurationInput>);
const RecordSpec& record_spec(std::type_identity<AiInspectorFilters>);

}  // namespace tovik::records
