#pragma once
// What the grounded marketing skills may rely on, read from the workspace document: the
// versions its sources have been read into and its approved artifacts. The preparation of
// a run, its stage selection and a step's prompt test read the material here, so all of
// them agree on which sources count as read.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovik::marketing {

struct ReadSourceVersions {
    // True when any source has a current version (of whatever JSON type).
    bool any_read = false;
    // The current versions that are texts, in source order.
    std::vector<std::string> ids;
};

// A missing or non-array `sources` counts as empty. Pure.
ReadSourceVersions read_source_versions(const nlohmann::json& workspace);

// The first artifact of `workspace.artifacts` of that type whose status is "approved", or
// null. The pointer is into `workspace`. Pure.
const nlohmann::json* first_approved_artifact(const nlohmann::json& workspace, std::string_view type);

}  // namespace tovik::marketing
