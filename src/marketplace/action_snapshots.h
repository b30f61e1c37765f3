#pragma once
// The action snapshots of a signed run (each step run's step type and settings, captured
// when the run was created) checked against the run's release authority before the run
// is admitted.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/run_authority_records.h"
#include "records/task_calls/task_calls.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// The most action snapshots a signed run may have.
constexpr size_t k_most_action_snapshots = 10'000;

// Nothing when the run has 1 to 10,000 snapshots and each is within the grant (when
// there is one) and only reaches the allowed origins; else the first failing snapshot's
// text. Reads on the caller's connection; changes nothing.
Result<> check_run_action_snapshots(store::Database& connection, std::string_view run_id,
                                    const std::set<std::string>& allowed_origins,
                                    const std::optional<records::Grant>& grant, std::string_view payload_digest);

// Nothing when the parent's signed membership records the called child task, version and
// digest as installed with the release of `payload_digest`: a parent installed with a
// signed bundle may call only those. Reads on the caller's connection.
Result<> check_child_version_in_signed_bundle(store::Database& connection, std::string_view parent_worker_id,
                                              std::string_view payload_digest, const records::CallConfiguration& call);

// Nothing when the step type (and, for a repeated group, each body step's type) and its
// capability are within the grant. Pure.
Result<> check_action_permitted_by_release(const records::Grant& grant, std::string_view step_type,
                                           const nlohmann::json& settings);

}  // namespace tovik::marketplace
