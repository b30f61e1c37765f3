#pragma once
// Which stage a marketing workflow run prepares: the one the user asked for, or else the
// first one the worker's marketing workspace shows unfinished (setup, an approved source,
// an approved brand brief, an approved content plan, then drafts).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::marketing::stages {

struct MarketingPreparation {
    std::string stage;
    std::string title;
    std::size_t position = 0;
};

// The stage the workspace document shows unfinished. Only the first artifact of each type
// decides. Pure.
MarketingPreparation next_unfinished_stage(const nlohmann::json& workspace);

// A requested kind is answered without reading the workspace; an unknown one fails with
// "Unsupported marketing preparation request". Otherwise reads the worker's workspace and
// answers its next unfinished stage, or the workspace's error text.
Result<MarketingPreparation> select_marketing_preparation(std::string_view worker_id,
                                                          const std::optional<std::string>& requested_kind);

}  // namespace tovik::marketing::stages
