#pragma once
// The campaign tests' store: the runs fixture with the campaign commands beside the run
// engine's, definitions built in a few lines, and a stand-in for the campaign occurrence
// start that records each start and leaves the worker run row the engine would.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_tables.h"
#include "campaigns/campaign_tick.h"
#include "campaigns/commands.h"
#include "runs/run_test_support.h"

namespace tovik::campaigns::testing {

using nlohmann::json;

struct RecordedCampaignStart {
    std::string worker_id;
    std::string occurrence_id;
    std::string assignment_id;
    std::optional<std::int64_t> planned_for;
};

// Starts "runs" as rows of worker_runs stamped with the occurrence and assignment, as the
// engine does, without running any step; refuses the workers it is told to.
class FakeCampaignStarter {
public:
    std::map<std::string, Error> refusals;
    std::vector<RecordedCampaignStart> starts;

    CampaignRunStarter starter(std::function<void(std::string_view sql, const std::string& run_id,
                                                  std::string_view worker_id, std::string_view occurrence_id,
                                                  std::string_view assignment_id)>
                                   insert) {
        return [this, insert](const platform::shell::AppHandle&, std::string_view worker_id,
                              std::string_view occurrence_id, std::string_view assignment_id, const json&,
                              std::optional<std::int64_t> planned_for) -> Result<std::string> {
            if (auto refused = refusals.find(std::string(worker_id)); refused != refusals.end())
                return fail(refused->second);
            std::string run_id = "run-" + std::to_string(starts.size() + 1);
            insert("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, "
                   "created_at, campaign_occurrence_id, campaign_assignment_id) VALUES (?1, ?2, 'running', 1, "
                   "'campaign', 'campaign', 1, ?3, ?4)",
                   run_id, worker_id, occurrence_id, assignment_id);
            starts.push_back({std::string(worker_id), std::string(occurrence_id), std::string(assignment_id),
                              planned_for});
            return run_id;
        };
    }
};

// A slot of the definition with one assignment per worker, all of kind "custom" with their
// required decisions filled in.
inline json custom_assignment(const std::string& id, const json& worker_id, json depends_on = json::array()) {
    return {{"id", id},
            {"workerId", worker_id},
            {"taskKind", "custom"},
            {"decisions", {{"goal", "Find a bike"}, {"approvalPolicy", "always_ask"}}},
            {"dependsOn", std::move(depends_on)}};
}

inline json slot(const std::string& id, json schedule, json assignments) {
    return {{"id", id}, {"title", "Part " + id}, {"schedule", std::move(schedule)},
            {"assignments", std::move(assignments)}};
}

inline json definition(json slots) {
    return {{"summary", "Weekly bike search."}, {"sharedDecisions", {{"city", "Lyon"}}}, {"slots", std::move(slots)}};
}

class CampaignStore : public runs::testing::RunStore {
protected:
    CampaignStore() {
        register_commands(table, std::make_shared<const ai::execution::AiExecutionServices>());
        MUST(ensure_campaign_tables(db));
    }

    // The stand-in's runs are written on the fixture's connection.
    CampaignRunStarter fake_starter() {
        return fake.starter([this](std::string_view statement, const std::string& run_id, std::string_view worker_id,
                                   std::string_view occurrence_id, std::string_view assignment_id) {
            sql(statement, run_id, worker_id, occurrence_id, assignment_id);
        });
    }

    // Saves through the dispatcher and answers the program's id; the test fails on a refusal.
    std::string save(const json& input) {
        auto answer = call("save_campaign_blueprint", json{{"input", input}}.dump());
        EXPECT_TRUE(answer.ok) << answer.error;
        return answer.ok ? answer.value["id"].get<std::string>() : std::string();
    }

    static json blueprint(const json& definition_value, const std::string& status = "draft",
                          const std::string& mode = "manual") {
        return {{"name", "Bike search"}, {"status", status}, {"creationMode", mode}, {"definition", definition_value}};
    }

    void add_task(const std::string& id) { add_worker({.id = id, .status = "active"}); }

    FakeCampaignStarter fake;
};

}  // namespace tovik::campaigns::testing
