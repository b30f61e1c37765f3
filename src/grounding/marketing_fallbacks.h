#pragma once
// The conservative stand-ins for a marketing answer that failed its checks: a brand brief
// positioned on one approved source sentence, and a content plan or a campaign post built
// only from the approved brief's facts and offers, always marked for review. Pure, any thread; never fail (nothing means no stand-in can be built).

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/ai/ai_skill_request.h"

namespace tovik::grounding {

// One step of the fold that reads approved facts and offers: a text value, trimmed of white
// space, is appended when it is not blank and not yet in `texts`; any other value changes
// nothing.
void push_distinct_trimmed_text(std::vector<std::string>& texts, const nlohmann::json& value);

// A text's words joined with single spaces and lower-cased with full Unicode case mapping:
// two posts with the same words are the same post.
std::string normalize_campaign_copy(std::string_view text);

// Adds the words of a previous post's text `content` (joined with single spaces, lower-cased)
// to `earlier`; a post without a text `content` adds nothing. A candidate post whose words
// are in the set would repeat an earlier post of the campaign.
void remember_previous_post_content(std::set<std::string>& earlier, const nlohmann::json& post);

// A brief whose positioning is the first usable sentence of the evidence sources (a source's
// structured facts, else the fact segments of its text), sentences naming the brand first;
// nothing when no sentence is usable.
std::optional<nlohmann::json> marketing_brand_brief_fallback(const nlohmann::json& input,
                                                             const std::vector<records::AiContextItem>& context);

// One item per requested format, titled by the offers and explained by the approved facts;
// nothing without an approved fact.
std::optional<nlohmann::json> marketing_content_plan_fallback(const nlohmann::json& input);

// The first arrangement of the approved facts that fits the format's length and repeats no
// earlier post of the campaign, rotated by the occurrence number; nothing when none fits.
std::optional<nlohmann::json> marketing_content_post_fallback(const nlohmann::json& input);

// The stand-in of a grounded content skill, by skill id: the brief, plan and post
// fallbacks; every other skill gets nothing.
std::optional<nlohmann::json> grounded_skill_fallback(std::string_view skill_id, const nlohmann::json& input,
                                                      const std::vector<records::AiContextItem>& context);

}  // namespace tovik::grounding
