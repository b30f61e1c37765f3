#pragma once
// The five stages of a marketing workflow task in their fixed order, and the kinds of
// preparation a user may ask for by name. Positions are stored in step runs, so they never
// change; a stage's plan step id is its key with the underscore turned into a hyphen.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace tovik::marketing::stages {

struct MarketingStage {
    std::string_view key;           // also the step type a run stores for the stage
    std::string_view plan_step_id;  // the stage's node in the marketing task's plan
    std::string_view title;         // while the stage is being prepared
    std::string_view input_label;   // when a later stage reuses it
    std::string_view input_message;
    std::size_t position;
};

inline constexpr std::string_view k_sources_stage = "marketing_sources";
inline constexpr std::string_view k_brand_brief_stage = "brand_brief";
inline constexpr std::string_view k_strategy_stage = "marketing_strategy";
inline constexpr std::string_view k_content_plan_stage = "content_plan";
inline constexpr std::string_view k_drafts_stage = "marketing_drafts";

// The catalogue, by position 0 to 4.
std::span<const MarketingStage> marketing_stages();

// The stage with that key, or nullptr.
const MarketingStage* find_marketing_stage(std::string_view key);

// The stage a requested kind names ("plan", "content_plan", "brief", "brand_brief",
// "draft", compared exactly), or nullptr for any other text.
const MarketingStage* stage_of_requested_kind(std::string_view kind);

// The stages a preparation at `position` builds on: those before it, in order.
std::span<const MarketingStage> earlier_input_stages(std::size_t position);

}  // namespace tovik::marketing::stages
