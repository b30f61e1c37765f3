/*
 * Gives plan tests a store they can fill with plan versions, recipes and questions by plain
 * inserts, past the code that normally creates and checks them. A version counts for a worker once
 * it is inserted and the worker is pointed at it, which are separate calls. The remaining helpers
 * read workers, steps and plans back for comparison.
 */
#pragma once
// The plan tests' store: a migrated data directory of its own (from the workers tests'
// fixture) with plan versions, recipes and questions written straight into it.

#include <optional>
#include <string>

#include "records/engine/json_forms.h"
#include "records/workers/plan_definition.h"
#include "records/workers/worker_records.h"
#include "workers/plan_test_support.h"
#include "workers/definition/worker_queries.h"
#include "workers/worker_test_support.h"

namespace tovik::workers::testing {

class PlanStore : public WorkerStore {
protected:
    using WorkerStore::WorkerStore;

    // The validation state is written as "valid" whatever the plan contains, so a plan that would
    // not pass validation can be stored too. A status of "active" does not change the worker's
    // row; point_at does that.
    void add_version(const std::string& id, const std::string& worker_id, int64_t number, const std::string& status,
                     const records::ResponsibilityPlanDefinition& plan,
                     std::optional<std::string> parent = std::nullopt, int64_t created_at = 100,
                     const std::string& change_summary = "", const std::string& source = "legacy_adapter") {
        sql("INSERT INTO responsibility_plan_versions (id, worker_id, version_number, parent_version_id, status, "
            "plan_json, change_summary, source, actor, validation_state, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
            "?7, ?8, 'user', 'valid', ?9)",
            id, worker_id, number, parent, status, records::serialize_plan_definition(plan), change_summary, source,
            created_at);
    }

    void point_at(const std::string& worker_id, const std::string& version_id) {
        sql("UPDATE workers SET active_plan_version_id=?2 WHERE id=?1", worker_id, version_id);
    }

    void add_recipe(const std::string& worker_id, const std::string& recipe_json) {
        sql("INSERT INTO worker_recipes (worker_id, recipe_version, recipe_json, availability_state, created_at, "
            "updated_at) VALUES (?1, 1, ?2, 'ready', 1, 1)",
            worker_id, recipe_json);
    }

    void add_question(const std::string& id, const std::string& worker_id, const std::string& stage_id,
                      const std::string& status) {
        sql("INSERT INTO worker_information_requests (id, worker_id, stage_id, question, status, created_at) VALUES "
            "(?1, ?2, ?3, 'Which size?', ?4, 1)",
            id, worker_id, stage_id, status);
    }

    // A missing worker is recorded as a failure, and an empty record is returned so that the test
    // can go on. ASSERT_TRUE would not compile here, as it returns without a value.
    records::Worker worker(const std::string& id) {
        auto found = MUST(query_worker_summary(db, id));
        EXPECT_TRUE(found.has_value());
        return found.value_or(records::Worker{});
    }

    std::vector<records::WorkerStep> steps_of(const std::string& worker_id) {
        return MUST(load_worker_steps(db, worker_id));
    }

    // Parses the stored text, so a comparison sees what survived serialization rather than the
    // plan object the test still holds.
    records::ResponsibilityPlanDefinition stored_plan(const std::string& version_id) {
        return MUST(records::read_from_text<records::ResponsibilityPlanDefinition>(
            text("SELECT plan_json FROM responsibility_plan_versions WHERE id=?1", version_id)));
    }
};

}  // namespace tovik::workers::testing
