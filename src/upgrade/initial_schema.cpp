#include "upgrade/initial_schema.h"

#include <array>
#include <string_view>

#include "browser/schema.h"
#include "items/schema.h"
#include "library/schema.h"
#include "questions/schema.h"
#include "runs/schema.h"
#include "store/schema.h"
#include "workers/schema.h"

namespace tovik::upgrade {

std::string initial_schema_batch() {
    // When a parent row is deleted, SQLite walks the foreign keys that point at it in an
    // order fixed by the order in which the referencing tables were created. That order
    // decides whether a cascade removes a RESTRICT reference before it reaches the row
    // the reference protects, so the creation order must stay as it is.
    const std::array<std::string_view, 19> parts = {
        browser::browser_profiles_ddl(),
        workers::workers_ddl(),
        workers::worker_steps_ddl(),
        runs::worker_runs_ddl(),
        runs::worker_step_runs_ddl(),
        items::worker_results_ddl(),
        store::activity_events_ddl(),
        store::app_settings_ddl(),
        workers::worker_recipes_ddl(),
        questions::worker_information_requests_ddl(),
        questions::responsibility_memories_ddl(),
        questions::responsibility_memory_versions_ddl(),
        browser::browser_runtime_state_ddl(),
        store::schema_migrations_ddl(),
        workers::responsibility_plan_versions_ddl(),
        workers::responsibility_template_definitions_ddl(),
        library::library_tables_ddl(),
        workers::plan_change_events_ddl(),
        runs::plan_execution_decisions_ddl(),
    };
    std::string batch;
    for (std::string_view part : parts)
        batch += part;
    return batch;
}

}  // namespace tovik::upgrade
