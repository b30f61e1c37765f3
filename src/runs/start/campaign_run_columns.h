#pragma once
// The campaign columns of a new run row, read from the request that starts it: all null
// for a run that carries out no campaign occurrence.

#include <cstdint>
#include <optional>
#include <string>

#include "runs/start/live_run_request.h"

namespace tovik::runs {

inline std::optional<std::string> campaign_occurrence_id(const LiveRunRequest& request) {
    return request.campaign ? std::optional<std::string>(request.campaign->occurrence_id) : std::nullopt;
}

inline std::optional<std::string> campaign_assignment_id(const LiveRunRequest& request) {
    return request.campaign ? std::optional<std::string>(request.campaign->assignment_id) : std::nullopt;
}

inline std::optional<std::string> campaign_input_json(const LiveRunRequest& request) {
    return request.campaign ? std::optional<std::string>(request.campaign->input_json) : std::nullopt;
}

inline std::optional<std::int64_t> campaign_preserved_next_run_at(const LiveRunRequest& request) {
    return request.campaign ? request.campaign->preserved_next_run_at : std::nullopt;
}

}  // namespace tovik::runs
