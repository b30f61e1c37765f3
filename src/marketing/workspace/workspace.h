#pragma once
// The marketing workspace: one JSON document of a worker's whole marketing state, which
// `get_marketing_workspace` answers and every marketing command that changes something
// answers with, so the pages redraw from one answer. Reading it also writes: it brings the
// step runs of the worker's marketing runs in line with review decisions taken elsewhere,
// refreshes each such run's status and makes sure the worker has an active campaign, so a
// stale page heals on its next read. No transaction spans these steps.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::marketing {

// Opens its own connection. Fails with the first failing step's text (a worker that does
// not exist with the store's foreign-key text); what ran before stays written.
Result<nlohmann::json> get_marketing_workspace(std::string_view worker_id);

// The same on the caller's connection, outside any transaction of the caller's.
Result<nlohmann::json> build_marketing_workspace(store::Database& connection, std::string_view worker_id);

// The `configuration` of the first "marketing_drafts" step of the worker's active plan
// (whatever its JSON type), or {} when there is no such plan, step or key.
Result<nlohmann::json> marketing_draft_policy(store::Database& connection, std::string_view worker_id);

}  // namespace tovik::marketing
