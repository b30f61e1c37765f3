#pragma once
// The user's decision on a creative artifact's current version, and the in-app preview of
// an image or video version read back from the managed content folder.

#include <functional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketing/creative_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::creative {

// Recomputes a marketing run's status from its step runs, on the caller's connection.
// Marketing owns that rule and lies above this area, so the app hands it over.
using MarketingRunRefresh = std::function<Result<>(store::Database&, std::string_view run_id)>;

// Approves the current version ("approve") or asks for changes ("request_changes"), then
// settles the marketing step runs that show that version and refreshes their runs (when
// `refresh_run` is set). Answers {artifactId, status}. Each statement commits by itself,
// so a failure part-way leaves the decision and the runs already settled.
Result<nlohmann::json> set_creative_artifact_review(const records::CreativeArtifactReviewInput& input,
                                                    const MarketingRunRefresh& refresh_run);

// {contentHash, dataUrl, dimensions, durationMs, mediaType, mimeType} of the version (the
// current one when none is named), after checking that its file lies inside the content
// folder, still has its recorded hash and matches its type; an image is decoded again only
// when no recorded hash vouches for its bytes. Any thread.
Result<nlohmann::json> get_creative_artifact_preview(const records::CreativeArtifactRequest& request);

}  // namespace tovik::creative
