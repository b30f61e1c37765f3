#pragma once
// The stored versions of a worker's plan: loading one for display, adding a draft, the
// worker's active version and the lookup of an open draft. Every operation runs on the
// caller's connection, inside whatever transaction the caller holds.

#include <cstdint>
#include <string>
#include <string_view>

#include "records/plan_version.h"
#include "records/worker_records.h"
#include "store/database.h"
#include "support/result.h"

namespace tovik::workers {

// The version with its plan read and each step's latest run state filled in. Fails with
// the store's text (an unknown id included), "The saved plan is unreadable: " and the
// reader's text, or "This task is no longer available." when its worker is gone.
Result<records::ResponsibilityPlanVersion> load_plan_version(store::Database& connection,
                                                             std::string_view version_id);

// Stores `plan` as the worker's next version: a draft from the browser editor, made by the
// user, whose parent is `base`. Answers the new version's id.
Result<std::string> insert_plan_version(store::Database& connection, std::string_view worker_id,
                                        const records::ResponsibilityPlanVersion& base,
                                        const records::ResponsibilityPlanDefinition& plan,
                                        std::string_view change_summary);

// The worker's active version: the one its `active_plan_version_id` names, else its newest
// active row (the worker is pointed at it). A worker without any active row would get a
// first plan built from its steps; that builder is not part of this program yet, so such a
// worker fails with "This task's first plan cannot be built yet.".
Result<records::ResponsibilityPlanVersion> ensure_active_plan_version(store::Database& connection,
                                                                      const records::Worker& worker);

// Whether the worker has a version in status 'draft'.
Result<bool> worker_has_plan_draft(store::Database& connection, std::string_view worker_id);

// One above the worker's highest version number (1 for the first).
Result<int64_t> next_plan_version_number(store::Database& connection, std::string_view worker_id);

}  // namespace tovik::workers
