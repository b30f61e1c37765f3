#pragma once
// Small pieces the grounded-writing features share: a confirmed candidate profile as an
// AI context item, and whether a fact segment of a source reads as a real descriptive
// sentence a marketing brief may repeat. Pure, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_skill_request.h"
#include "records/grounding/grounding_facts.h"

namespace tovik::grounding {

// The "candidate_profile" context item of a confirmed profile (the whole object as value,
// confirmed and approved for automatic reuse, stamped `timestamp_ms`); nothing when
// `profile` is not an object with a string "id".
std::optional<records::AiContextItem> candidate_profile_context_item(std::int64_t timestamp_ms,
                                                                     const nlohmann::json& profile);

// True for a fact segment whose text (`evidence`) has 35 to 360 characters and at least 7
// words, starts with a letter after leading white space, asks nothing, holds no shop
// boilerplate ("add to cart", "notify me", ...), and whose fact has a relation and at
// least one object word.
bool marketing_segment_is_usable(const records::ApprovedFact& segment);

}  // namespace tovik::grounding
