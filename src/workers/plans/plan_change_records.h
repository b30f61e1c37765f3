#pragma once
// What is kept when a worker's active plan is replaced: one change event per step that was
// added, removed, switched, moved or edited plus one for the activation, and the worker's
// executable steps as they stood, so a later rollback can restore them. Everything runs on
// the caller's connection inside the caller's immediate transaction; the first store
// failure is answered as its text and the caller rolls back.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/plan_definition.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// What the events of one call share: the worker, the new version and one creation time.
struct PlanChangeContext {
    store::Database& connection;
    std::string_view worker_id;
    std::string_view plan_version_id;
    int64_t created_at = 0;
};

// Inserts one `plan_change_events` row with a new "plan-change" id; `metadata` must be a
// JSON object.
Result<> insert_plan_change_event(const PlanChangeContext& context, std::optional<std::string_view> step_id,
                                  std::string_view event_type, const nlohmann::json& metadata);

// The step events (by step id, in the new plan's order, then the removed steps in the
// previous plan's order) and the closing "plan_activated" event, each with `source`.
Result<> record_plan_change_events(store::Database& connection, std::string_view worker_id,
                                   std::string_view plan_version_id,
                                   const records::ResponsibilityPlanDefinition& previous,
                                   const records::ResponsibilityPlanDefinition& next, std::string_view source);

// Keeps the worker's steps as the snapshot of `version_id` (the first snapshot of a version
// stays), and, when `change_plan_id` is given and the version's earlier snapshot differs
// from the steps now, an override for the change plan holding the steps now. Call it before
// the steps are rewritten.
Result<> record_plan_action_snapshots(store::Database& connection, std::string_view worker_id,
                                      std::string_view version_id, std::optional<std::string_view> change_plan_id);

}  // namespace tovik::workers
