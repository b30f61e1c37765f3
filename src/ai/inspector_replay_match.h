#pragma once
// The comparison of an inspected AI request with the newest replay record that an
// earlier request left for the same skill, prompt, input and approved context.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ai {

// {available: false, reason} without a matching record; otherwise the two sides with
// the output digest, context, input, output and validation flags. `debug` is the
// request's snapshot record when it has one. Fails only with a store error's text.
Result<nlohmann::json> compare_with_earlier_replay(store::Database& connection, std::string_view request_id,
                                                   const nlohmann::json& overview, const nlohmann::json* debug);

}  // namespace tovik::ai
