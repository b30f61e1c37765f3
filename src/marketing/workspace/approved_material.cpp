/*
 * Picks source versions and approved artifacts out of a workspace JSON document by plain scans in
 * document order, treating missing or wrongly typed members as absent instead of failing.
 */
#include "marketing/workspace/approved_material.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"

namespace tovik::marketing {

ReadSourceVersions read_source_versions(const nlohmann::json& workspace) {
    ReadSourceVersions read;
    const nlohmann::json& sources = tovik::json::member_or_null(workspace, "sources");
    if (!sources.is_array())
        return read;
    for (const nlohmann::json& source : sources) {
        const nlohmann::json& version = tovik::json::member_or_null(source, "currentVersionId");
        if (version.is_null())
            continue;
        // Set before the type test, so a version of 7 counts as read yet adds no id; any_read can
        // be true while ids is empty.
        read.any_read = true;
        if (version.is_string())
            read.ids.push_back(version.get<std::string>());
    }
    return read;
}

// The result points into the caller's document, so it must not outlive or survive changes to it.
const nlohmann::json* first_approved_artifact(const nlohmann::json& workspace, std::string_view type) {
    const nlohmann::json& artifacts = tovik::json::member_or_null(workspace, "artifacts");
    if (!artifacts.is_array())
        return nullptr;
    for (const nlohmann::json& artifact : artifacts)
        if (tovik::json::is_json_text(tovik::json::member_or_null(artifact, "artifactType"), type) &&
            tovik::json::is_json_text(tovik::json::member_or_null(artifact, "status"), "approved"))
            return &artifact;
    return nullptr;
}

}  // namespace tovik::marketing
