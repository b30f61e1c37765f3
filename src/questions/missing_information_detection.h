#pragma once
// The missing-information detector's answer computed without any AI provider: the
// declared required facts (or the one fixed requirement) of a stage matched against the
// facts already known and the answers already given, prohibiting policies first.

#include <cstdint>
#include <span>

#include <nlohmann/json_fwd.hpp>

#include "records/ai_skill_request.h"

namespace tovik::questions {

// The detector's whole output object (its 15 keys) for `input`; only the ids of
// `context` are used, as the output's source references. Reads only its arguments;
// cannot fail.
nlohmann::json detect_missing_information_deterministically(const nlohmann::json& input,
                                                            std::span<const records::AiContextItem> context);

// One missing item built from a requirement object and its position.
nlohmann::json missing_fact_from_requirement(const nlohmann::json& requirement, std::int64_t position);

}  // namespace tovik::questions
