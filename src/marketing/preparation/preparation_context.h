#pragma once
// The working record of one marketing preparation: what the request asked for, the
// worker's workspace as it was read at the start, and the decisions taken before any AI
// request (call to action, kind, skill, format, sources).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovik::marketing {

struct ResolvedCallToAction {
    std::string mode;  // a campaign call-to-action mode, "fixed", or any text as written
    std::optional<std::string> text;
};

enum class MarketingPreparationKind { brand_brief, content_plan, draft };

struct MarketingPreparationContext {
    std::string worker_id;
    std::string run_id;
    nlohmann::json workspace;
    nlohmann::json profile;
    ResolvedCallToAction call_to_action;
    MarketingPreparationKind kind = MarketingPreparationKind::brand_brief;
    std::string skill_id;
    std::string format;
    std::string format_label;
    std::int64_t format_max_characters = 0;
    std::vector<std::string> source_refs;
    std::vector<std::string> source_version_ids;
    std::optional<nlohmann::json> brand_brief;
    std::optional<nlohmann::json> content_plan;
    std::optional<nlohmann::json> draft;
    std::optional<nlohmann::json> content_input;
    std::optional<std::string> draft_id;
    std::optional<std::string> revision_instruction;
    std::optional<nlohmann::json> brief;  // of the campaign occurrence a campaign run serves
};

}  // namespace tovik::marketing
