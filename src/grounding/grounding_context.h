#pragma once
// Small pieces the grounded-writing features share: a confirmed candidate profile as an
// AI context item, and whether a source text segment reads as a real descriptive
// sentence. Pure, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_skill_request.h"

namespace tovik::grounding {

// One normalised segment (clause) of a source text.
struct FactSegment {
    std::string raw_text;
    std::string normalized_text;
    std::vector<std::string> normalized_words;
};

// The "candidate_profile" context item of a confirmed profile (the whole object as value,
// confirmed and approved for automatic reuse, stamped `timestamp_ms`); nothing when
// `profile` is not an object with a string "id".
std::optional<records::AiContextItem> candidate_profile_context_item(std::int64_t timestamp_ms,
                                                                     const nlohmann::json& profile);

// True for a segment of 35 to 360 characters and at least 7 words that starts with a
// letter, asks nothing, holds no shop boilerplate and keeps some normalised words.
bool is_descriptive_source_segment(const FactSegment& segment);

}  // namespace tovik::grounding
