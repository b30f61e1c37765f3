#pragma once
// One saved AI provider connection as the pages see it: everything but where its key is
// kept. The key's secret reference never leaves the store layer.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct AiProviderConfigurationView {
    std::string id;
    std::string provider_id;
    std::string display_name;
    std::string status;
    std::string base_url;
    std::optional<std::string> general_model;
    nlohmann::json capability_defaults;
    std::string connection_method;
    std::string billing_source;
    nlohmann::json authorization_scopes;
    nlohmann::json capabilities;
    bool enabled = false;
    std::optional<int64_t> last_tested_at;
    std::optional<std::string> last_error_category;
    std::optional<std::string> last_error_help;  // the advice sentence of the category
    int64_t created_at = 0;
    int64_t updated_at = 0;
};

const RecordSpec& record_spec(std::type_identity<AiProviderConfigurationView>);

}  // namespace tovik::records
