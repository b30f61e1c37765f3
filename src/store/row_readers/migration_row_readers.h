#pragma once
// Row readers of the candidates of two data steps of the upgrade list: workers that still
// need a stable starter identity, and job-application workers whose task map follows the
// older creator scope. The decisions about each candidate are the data steps' own.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

// 0 worker id (text); 1 recipe JSON, 2 active plan JSON, 3 the plan's template id
// (optional texts); 4 the plan's template version (optional, 0 to 4294967295, anything
// else fails the row); 5 active plan version id (optional text).
using StarterIdentityCandidate =
    std::tuple<std::string, std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
               std::optional<std::uint32_t>, std::optional<std::string>>;
Result<StarterIdentityCandidate> read_starter_identity_candidate_row(const Row& row);

// 0 worker id (text), 1 active plan version id (optional text), 2 the recipe's next
// action (text), 3 whether the worker has a live run (INTEGER, true when not 0).
using JobCreatorScopeCandidate = std::tuple<std::string, std::optional<std::string>, std::string, bool>;
Result<JobCreatorScopeCandidate> read_job_creator_scope_candidate_row(const Row& row);

}  // namespace tovik::store
