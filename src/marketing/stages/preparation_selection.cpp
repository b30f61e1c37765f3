/*
 * Decides which stage a run prepares. A requested kind is looked up in the stage catalogue, and
 * without one the worker's workspace is loaded and tested from setup through to drafts, stopping
 * at the first gap. Both paths end in a preparation that owns copies of the catalogue's texts.
 */
#include "marketing/stages/preparation_selection.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketing/stages/stage_catalogue.h"
#include "marketing/workspace/approved_material.h"
#include "marketing/workspace/workspace.h"

namespace tovik::marketing::stages {

namespace {

MarketingPreparation preparation_of(const MarketingStage& stage) {
    return {std::string(stage.key), std::string(stage.title), stage.position};
}

MarketingPreparation preparation_of(std::string_view key) {
    return preparation_of(*find_marketing_stage(key));
}

// True when the first artifact of that type in the list is approved.
bool first_artifact_approved(const nlohmann::json& artifacts, std::string_view type) {
    if (!artifacts.is_array())
        return false;
    // A list holding an unapproved brand_brief followed by an approved one answers false.
    for (const nlohmann::json& artifact : artifacts)
        if (json::is_json_text(json::member_or_null(artifact, "artifactType"), type))
            return json::is_json_text(json::member_or_null(artifact, "status"), "approved");
    return false;
}

}  // namespace

// The order tested here is not the catalogue's: a missing profile answers the strategy stage,
// position 2, before sources, position 0, is considered.
MarketingPreparation next_unfinished_stage(const nlohmann::json& workspace) {
    // Setup comes first: without a profile nothing else of the workspace is looked at.
    if (json::member_or_null(workspace, "profile").is_null())
        return preparation_of(k_strategy_stage);
    if (!read_source_versions(workspace).any_read)
        return preparation_of(k_sources_stage);
    const nlohmann::json& artifacts = json::member_or_null(workspace, "artifacts");
    if (!first_artifact_approved(artifacts, "brand_brief"))
        return preparation_of(k_brand_brief_stage);
    if (!first_artifact_approved(artifacts, "content_plan"))
        return preparation_of(k_content_plan_stage);
    return preparation_of(k_drafts_stage);
}

Result<MarketingPreparation> select_marketing_preparation(std::string_view worker_id,
                                                          const std::optional<std::string>& requested_kind) {
    // Readiness is not tested for a requested kind: "draft" answers position 4 even when the
    // worker has no profile.
    if (requested_kind) {
        const MarketingStage* stage = stage_of_requested_kind(*requested_kind);
        if (!stage)
            return fail("Unsupported marketing preparation request");
        return preparation_of(*stage);
    }
    return next_unfinished_stage(TRY(get_marketing_workspace(worker_id)));
}

}  // namespace tovik::marketing::stages
