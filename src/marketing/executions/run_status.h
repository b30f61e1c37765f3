#pragma once
// The status of a marketing run, its workflow execution and its campaign occurrence,
// derived from the run's step runs. Every event that changes those step runs (a stage
// finished, a review, a creative decision, a scheduled post, a workspace read) ends with
// this refresh, which overrides whatever status an earlier operation wrote.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::marketing {

// Recounts the run's step runs and writes one consistent status to the run, its execution
// and its occurrence; a run that keeps its status (run_records::set_workflow_run_status
// refuses to make a stopped run anything else or an ended run running) leaves all three. A campaign run whose exact draft version (and, when its campaign
// input asks for a visual, an attached media version) is approved first gets its review and
// assembly step runs, once. A run without an execution is left alone. Runs on the caller's
// connection, in the caller's transaction or, without one, in an immediate transaction of
// its own; fails with the store's text.
Result<> refresh_marketing_run_status(store::Database& connection, std::string_view run_id);

// The occurrence's attached creatives whose artifact is approved at exactly the attached
// version, which is also current: {approvedVersionId, artifactId, mediaType, role, title},
// the 'primary' role first, then by media type and artifact id.
Result<nlohmann::json> load_approved_occurrence_creatives(store::Database& connection,
                                                          std::string_view occurrence_id);

// The newest `updated_at` of the occurrence's attached creatives approved at the attached
// version, or none.
Result<std::optional<std::int64_t>> latest_approved_creative_update(store::Database& connection,
                                                                    std::string_view occurrence_id);

}  // namespace tovik::marketing
