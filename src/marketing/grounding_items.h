#pragma once
// The approved marketing material of one worker, as the grounded marketing skills see it:
// the business and its audience (when the worker has a marketing profile), every fact the
// user confirmed and has not withdrawn, and the source versions a request cites. Each item
// becomes one context entry of the skill request.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/ai/ai_skill_request.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing {

enum class GroundingRole { evidence, identity, audience };

struct MarketingGroundingItem {
    std::string id;
    std::string label;
    std::string text;
    nlohmann::json structured;  // a confirmed fact's list of approved facts; null for the others
    GroundingRole role = GroundingRole::evidence;
};

// The version of the fact reading whose lists are stored beside confirmed facts now.
inline constexpr std::int64_t k_fact_parser_version = 2;

// The worker's items in this order: "Your business" and "Who this is for" when it has a
// marketing profile; its confirmed facts that are not revoked, oldest first (a fact whose
// stored list is missing or unreadable gets it computed and written back, on the caller's
// connection and outside any transaction); then each cited source version not already an
// item's id. Fails with "One of the approved sources behind this content is no longer
// available, so Tovik cannot confirm it." when a reference names no source version of this
// worker, and with the store's text on other failures.
Result<std::vector<MarketingGroundingItem>> load_marketing_grounding_items(store::Database& connection,
                                                                           std::string_view worker_id,
                                                                           std::span<const std::string> source_refs);

// One "current_stage_inputs" context entry per item, in order, stamped `now_ms`: the value
// holds label, text, role and the structured list (or null); the provenance says the
// material was imported and confirmed by the user.
std::vector<records::AiContextItem> marketing_grounding_context_items(std::span<const MarketingGroundingItem> items,
                                                                      std::int64_t now_ms);

}  // namespace tovik::marketing
