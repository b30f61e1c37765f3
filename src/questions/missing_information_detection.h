#pragma once
// The missing-information detector's answer computed without any AI provider: the
// declared required facts (or the one fixed requirement) of a stage matched against the
// facts already known and the answers already given, prohibiting policies first.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_skill_request.h"

namespace tovik::questions {

// The detector's whole output object (its 15 keys) for `input`; only the ids of
// `context` are used, as the output's source references. Reads only its arguments;
// cannot fail.
nlohmann::json detect_missing_information_deterministically(const nlohmann::json& input,
                                                            std::span<const records::AiContextItem> context);

// The fact id of a fact or requirement: the value of the first key present among factId,
// fact_id and id, when that value is a string.
std::optional<std::string> fact_id_of(const nlohmann::json& fact);

// The fact ids of the elements of the array under `key` of `input` (none when it is absent
// or not an array).
std::set<std::string> collect_fact_ids(const nlohmann::json& input, std::string_view key);

// One missing item built from a requirement object and its position.
nlohmann::json missing_fact_from_requirement(const nlohmann::json& requirement, std::int64_t position);

}  // namespace tovik::questions
