#pragma once
// A store with one worker and one live run whose step runs a test lays out, and stand-ins
// for the run engine's input readings: each step run's input is whatever the test hands it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "items/live/run_step_services.h"
#include "json/parse.h"
#include "json/writer.h"
#include "store/sqlite/query.h"
#include "steps/step_type_table.h"
#include "store/upgraded_database.h"

namespace tovik::items::testing {

class LiveStepStore : public tovik::testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        execute(R"sql(
INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('w1', 'Bikes', 'Finds bikes', 1, 1),
    ('w2', 'Other', 'Finds other things', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
    ('r1', 'w1', 'running', 1, 'manual', 'live', 1),
    ('t1', 'w1', 'running', 1, 'manual', 'test_step', 1),
    ('o1', 'w2', 'completed', 1, 'manual', 'live', 1);
)sql");
    }

    // A step run of `run` at `position`; `contract` and `settings` are stored as given.
    void step_run(const std::string& id, std::int64_t position, const std::string& step_type,
                  const std::string& status = "queued", std::optional<std::string> contract = std::nullopt,
                  std::optional<std::string> settings = std::string("{}"), const std::string& run = "r1",
                  std::int64_t attempt = 1) {
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, plan_step_id, position, status, "
            "started_at, step_type_snapshot, label_snapshot, config_json_snapshot, contract_json_snapshot, "
            "attempt_count) VALUES (?1, ?2, ?1, ?1, ?3, ?4, 0, ?5, ?1, ?6, ?7, ?8)",
            id, run, position, status, step_type, settings, contract, attempt);
    }

    std::string column(const std::string& sql_text, const std::string& id) {
        auto text = MUST(store::query_row(db, sql_text, read_optional_text, id));
        return text && *text ? **text : "NULL";
    }
    std::string status_of(const std::string& id) {
        return column("SELECT status FROM worker_step_runs WHERE id=?1", id);
    }
    std::string output_of(const std::string& id) {
        return column("SELECT output_json FROM worker_step_runs WHERE id=?1", id);
    }

    // The input each step run reads: through connections when `connected` holds it.
    std::map<std::string, nlohmann::json> preceding;
    std::map<std::string, nlohmann::json> prior_for_test;
    std::map<std::string, nlohmann::json> connected;  // keyed "{step run}/{input key}"
    bool has_connections = false;
    int input_reads = 0;

    RunStepServices services() {
        RunStepServices services;
        services.has_input_connections = [this](store::Database&, std::string_view, std::string_view) -> Result<bool> {
            ++input_reads;
            return has_connections;
        };
        services.resolve_connected_step_inputs = [this](store::Database&, std::string_view, std::string_view step_run,
                                                        std::string_view key,
                                                        bool) -> Result<std::optional<nlohmann::json>> {
            ++input_reads;
            return found(connected, std::string(step_run) + "/" + std::string(key));
        };
        services.load_preceding_step_items = [this](store::Database&, std::string_view,
                                                    std::string_view step_run) -> Result<std::optional<nlohmann::json>> {
            ++input_reads;
            return found(preceding, std::string(step_run));
        };
        services.load_prior_step_outputs_for_test =
            [this](store::Database&, std::string_view, std::string_view step_run) -> Result<std::optional<nlohmann::json>> {
            ++input_reads;
            return found(prior_for_test, std::string(step_run));
        };
        services.accept_live_step_response = [this](store::Database& connection, std::string_view profile,
                                                    std::string_view run, std::string_view step_run,
                                                    std::int64_t attempt) -> Result<std::string> {
            if (profile == "stranger")
                return fail("The website step is not currently authorized to run.");
            auto type = TRY(store::query_row(connection,
                                             "SELECT step_type_snapshot FROM worker_step_runs WHERE id=?1 AND "
                                             "worker_run_id=?2 AND attempt_count=?3 AND attempt_count>0",
                                             read_optional_text, step_run, run, attempt));
            if (!type)
                return fail("Stale live-step response ignored");
            return type->value_or("");
        };
        // What each step type does with items is the step type table's, as in the engine.
        services.item_step_of = steps::item_step_of;
        return services;
    }

private:
    static Result<std::optional<std::string>> read_optional_text(const store::Row& row) {
        return row.optional_text(0);
    }
    static std::optional<nlohmann::json> found(const std::map<std::string, nlohmann::json>& inputs,
                                               const std::string& key) {
        auto at = inputs.find(key);
        if (at == inputs.end())
            return std::nullopt;
        return at->second;
    }
};

}  // namespace tovik::items::testing
