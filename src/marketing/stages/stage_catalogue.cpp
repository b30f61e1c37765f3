/*
 * Holds the fixed stage table and answers lookups in it by key, by requested kind and by position.
 * The pointers and spans handed out refer to static constants, so they stay valid for the whole
 * run of the program and callers own nothing.
 */
#include "marketing/stages/stage_catalogue.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tovik::marketing::stages {

namespace {

// "Prepare the content plan" names the stage while it runs; "Prepare a content plan" is how a
// drafts run describes the plan it reused. The two texts differ on purpose.
constexpr std::array<MarketingStage, 5> k_stages{{
    {k_sources_stage, "marketing-sources", "Read an approved marketing source", "Learn from approved sources",
     "Used the approved source snapshots.", 0},
    {k_brand_brief_stage, "brand-brief", "Prepare the brand brief", "Prepare the brand brief",
     "Used the approved brand brief.", 1},
    {k_strategy_stage, "marketing-strategy", "Finish marketing setup", "Set the goal and audience",
     "Used the saved goal and audience.", 2},
    {k_content_plan_stage, "content-plan", "Prepare the content plan", "Prepare a content plan",
     "Used the approved content plan.", 3},
    {k_drafts_stage, "marketing-drafts", "Prepare a marketing draft", "", "", 4},
}};

// Each number is an index into k_stages and must match that entry's position field, so "plan" and
// "content_plan" both reach the content plan at 3.
constexpr std::pair<std::string_view, std::size_t> k_requested_kinds[] = {
    {"plan", 3}, {"content_plan", 3}, {"brief", 1}, {"brand_brief", 1}, {"draft", 4},
};

}  // namespace

std::span<const MarketingStage> marketing_stages() {
    return k_stages;
}

const MarketingStage* find_marketing_stage(std::string_view key) {
    auto found = std::find_if(k_stages.begin(), k_stages.end(), [&](const MarketingStage& s) { return s.key == key; });
    return found == k_stages.end() ? nullptr : &*found;
}

const MarketingStage* stage_of_requested_kind(std::string_view kind) {
    for (const auto& [name, position] : k_requested_kinds)
        if (name == kind)
            return &k_stages[position];
    return nullptr;
}

std::span<const MarketingStage> earlier_input_stages(std::size_t position) {
    // The last stage is never an input to another, hence the cap at four: position 0 gives none, 2
    // gives sources and brand brief, and 4 or 9 gives the first four.
    return std::span<const MarketingStage>(k_stages).first(std::min(position, k_stages.size() - 1));
}

}  // namespace tovik::marketing::stages
