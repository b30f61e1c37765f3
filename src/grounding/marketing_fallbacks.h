#pragma once
// The conservative stand-ins for a marketing answer that failed its checks: a content plan
// or a campaign post built only from the approved brief's facts and offers, always marked
// for review. Pure, any thread; never fail (nothing means no stand-in can be built).

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/ai/ai_skill_request.h"

namespace tovik::grounding {

// One item per requested format, titled by the offers and explained by the approved facts;
// nothing without an approved fact.
std::optional<nlohmann::json> marketing_content_plan_fallback(const nlohmann::json& input);

// The first arrangement of the approved facts that fits the format's length and repeats no
// earlier post of the campaign, rotated by the occurrence number; nothing when none fits.
std::optional<nlohmann::json> marketing_content_post_fallback(const nlohmann::json& input);

// The stand-in of a grounded content skill, by skill id: the plan and post fallbacks; the
// brand-brief builder and every other skill get nothing.
std::optional<nlohmann::json> grounded_skill_fallback(std::string_view skill_id, const nlohmann::json& input,
                                                      const std::vector<records::AiContextItem>& context);

}  // namespace tovik::grounding
