#pragma once
// The tables of workers and their plans: the statements that the upgrade list runs, in
// its order, to create them. Later columns are added by the upgrade list itself.

#include <string_view>

namespace tovik::workers {

// workers with idx_workers_status_updated and idx_workers_next_run.
std::string_view workers_ddl();
// worker_steps with the unique idx_worker_steps_position on (worker_id, position).
std::string_view worker_steps_ddl();
// worker_recipes (at most one recipe per worker).
std::string_view worker_recipes_ddl();
// responsibility_plan_versions with its version-number, single-active and status indexes.
std::string_view responsibility_plan_versions_ddl();
// responsibility_template_definitions, keyed by (id, version).
std::string_view responsibility_template_definitions_ddl();
// plan_change_events with idx_plan_change_events_worker.
std::string_view plan_change_events_ddl();
// plan_action_snapshots, then plan_rollback_action_overrides (its plan reference is
// checked at commit, so an override may be written before its plan version).
std::string_view plan_action_snapshots_ddl();
std::string_view plan_rollback_action_overrides_ddl();
// idx_workers_browser_profile; runs after browser_profile_id has been added.
std::string_view workers_browser_profile_index_ddl();

}  // namespace tovik::workers
