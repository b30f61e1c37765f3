#pragma once
// Saving a version of a marketing artifact (a brand brief or a content plan): the first
// save makes the artifact, every save makes the new version current and sends the artifact
// back to review.

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::records {
struct MarketingArtifactInput;
}

namespace tovik::store {
class Database;
}

namespace tovik::marketing {

// One above the artifact's highest version number, 1 for the first.
Result<std::int64_t> next_marketing_artifact_version_number(store::Database& connection,
                                                            std::string_view artifact_id);

// Checks the input and adds the version (the artifact on its first one) on the caller's
// connection, inside the caller's transaction. A repeated `originRequestId` writes nothing.
// Answers the first refusal or the store's text.
Result<> add_marketing_artifact_version(store::Database& connection, const records::MarketingArtifactInput& input);

// Adds the version in one transaction of its own and answers the workspace of `workerId`.
Result<nlohmann::json> save_marketing_artifact(const records::MarketingArtifactInput& input);

}  // namespace tovik::marketing
