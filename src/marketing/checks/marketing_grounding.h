#pragma once
// Judging one stored draft or artifact version against the worker's approved material
// (the business, its audience, the confirmed facts and the cited source versions): the
// check itself, the summary the workspace shows, and the audit that withdraws approvals
// whose current version no longer passes. Everything runs on the caller's connection.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "facts/grounding_check.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing::checks {

struct MarketingGroundingSubject {
    std::string version_id;
    std::string heading;  // a draft's title, an artifact's type
    std::string content;  // empty for artifacts
    std::vector<std::string> cited_source_ids;
    std::optional<std::string> call_to_action;
    nlohmann::json claim_annotations = nlohmann::json::array();
    std::optional<nlohmann::json> output;  // an artifact's content
};

// The text elements of a JSON array text, in order; nothing for anything else.
std::vector<std::string> parse_source_refs(std::string_view text);

Result<std::vector<tovik::facts::GroundingSource>> load_marketing_grounding_input(
    store::Database& connection, std::string_view worker_id, const std::vector<std::string>& source_ids);

Result<MarketingGroundingSubject> read_draft_version_for_grounding(store::Database& connection,
                                                                   std::string_view version_id);
Result<MarketingGroundingSubject> read_artifact_version_for_grounding(store::Database& connection,
                                                                      std::string_view version_id);

Result<tovik::facts::GroundingCheck> check_marketing_content_grounding(store::Database& connection,
                                                                      std::string_view worker_id,
                                                                      const MarketingGroundingSubject& subject);

// {findings, message, state}: "none" without a version, "unknown" with the error text when
// the version cannot be read or checked, else "supported" or "unsupported". Never fails.
nlohmann::json marketing_grounding_summary(store::Database& connection, std::string_view kind,
                                           std::string_view worker_id,
                                           const std::optional<std::string>& version_id);

// The check of one version as the approval of a draft ("draft") or artifact records it:
// the JSON form of the GroundingCheck.
Result<nlohmann::json> check_marketing_version_grounding(store::Database& connection, std::string_view entity_type,
                                                         std::string_view worker_id, std::string_view version_id);

// Withdraws the approval of every artifact, then draft, whose current version is no longer
// "supported"; answers how many were withdrawn.
Result<std::int64_t> audit_marketing_grounding(store::Database& connection);

}  // namespace tovik::marketing::checks
