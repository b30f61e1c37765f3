// The scheduler tick with 10,000 active campaign programs of which 8 have a due slot,
// against the same tick without its campaign pass, on one store. The campaign pass keeps
// the schedules of the active programs, plans the eight due slots, follows the open
// occurrences and starts their task runs (a run row stamped with the occurrence, what the
// run engine writes before its first step). Between iterations, out of the timing, the
// occurrences and runs are removed and the eight slots made due again. The ratio of the
// two figures is the campaign pass's cost: it must not grow with the idle programs.

#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_tables.h"
#include "campaigns/campaign_tick.h"
#include "large_store.h"
#include "runs/scheduler/scheduler_tick.h"
#include "store/sqlite/query.h"

namespace {

using namespace tovik;

constexpr int k_campaigns = 10'000;
constexpr int k_due = 8;
constexpr std::int64_t k_now = 1'780'000'000'000;

void fill_campaigns(store::Database& db) {
    MUST(campaigns::ensure_campaign_tables(db));
    MUST(db.execute("BEGIN"));
    for (int i = 0; i < k_campaigns; ++i) {
        const std::string n = std::to_string(100'000 + i);
        const std::string worker = "worker_" + n;
        const std::string program = "campaign_" + n;
        const nlohmann::json definition = {
            {"summary", ""},
            {"sharedDecisions", nlohmann::json::object()},
            {"slots", {{{"id", "daily"},
                        {"title", "Daily"},
                        {"inheritDefaults", true},
                        {"schedule", {{"kind", "daily"}, {"time", "09:00"}, {"timezone", "UTC"}}},
                        {"assignments", {{{"id", "a"},
                                          {"workerId", worker},
                                          {"taskKind", "custom"},
                                          {"decisions", {{"goal", "Bench"}, {"approvalPolicy", "always_ask"}}},
                                          {"decisionVariants", nlohmann::json::array()},
                                          {"customFields", nlohmann::json::array()},
                                          {"dependsOn", nlohmann::json::array()}}}}}}}};
        MUST(store::execute(db,
                            "INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, "
                            "created_at, updated_at) VALUES (?1, ?1, 'Bench', 'active', 'manual', '{}', 1, 1)",
                            worker));
        // Stamped with the version their slot rows follow, as saving an active program leaves it.
        MUST(store::execute(db,
                            "INSERT INTO campaign_programs(id,name,status,active_version_id,slot_schedule_version_id,"
                            "created_at,updated_at) VALUES(?1,?1,'active',?1||'-v1',?1||'-v1',1,1)",
                            program));
        MUST(store::execute(db,
                            "INSERT INTO campaign_program_versions(id,campaign_id,version_number,creation_mode,"
                            "definition_json,created_at) VALUES(?1||'-v1',?1,1,'manual',?2,1)",
                            program, definition.dump()));
        const std::int64_t next_run_at = i < k_due ? k_now - 60'000 : k_now + 3'600'000 + i;
        MUST(store::execute(db,
                            "INSERT INTO campaign_slot_schedule_state(campaign_id,campaign_version_id,slot_id,"
                            "next_run_at,updated_at) VALUES(?1,?1||'-v1','daily',?2,1)",
                            program, next_run_at));
    }
    MUST(db.execute("COMMIT"));
}

bench::LargeStore& campaign_store() {
    static bench::LargeStore store("campaign-tick", fill_campaigns);
    return store;
}

Result<std::string> start_run_row(const platform::shell::AppHandle&, std::string_view worker_id,
                                  std::string_view occurrence_id, std::string_view assignment_id,
                                  const nlohmann::json&, std::optional<std::int64_t>) {
    auto db = TRY(store::open_database());
    const std::string id = std::string(occurrence_id) + "-" + std::string(assignment_id);
    TRY(store::execute(db,
                       "INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, "
                       "created_at, campaign_occurrence_id, campaign_assignment_id) VALUES (?1, ?2, 'running', ?3, "
                       "'campaign', 'campaign', ?3, ?4, ?5)",
                       id, worker_id, k_now, occurrence_id, assignment_id));
    return id;
}

void make_due_again(const std::filesystem::path& path) {
    auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
    MUST(db.execute_batch("BEGIN; DELETE FROM campaign_occurrences; DELETE FROM worker_runs; "
                          "UPDATE campaign_slot_schedule_state SET last_scheduled_for=NULL, next_run_at=" +
                          std::to_string(k_now - 60'000) + " WHERE next_run_at<" + std::to_string(k_now + 3'600'000) +
                          " OR last_scheduled_for IS NOT NULL; COMMIT;"));
}

runs::SchedulerPasses passes_without_campaigns() {
    runs::SchedulerPasses passes = runs::program_scheduler_passes({}, {});
    passes.campaign_pass = [](const platform::shell::AppHandle&, std::int64_t) -> Result<std::int64_t> { return 0; };
    return passes;
}

void BM_TickWithoutCampaignPass(benchmark::State& state) {
    campaign_store();
    auto passes = passes_without_campaigns();
    for (auto _ : state)
        benchmark::DoNotOptimize(MUST(runs::run_scheduler_tick({}, k_now, passes)));
}
BENCHMARK(BM_TickWithoutCampaignPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TickWith10000CampaignsEightDue(benchmark::State& state) {
    const auto& path = campaign_store().path();
    auto passes = passes_without_campaigns();
    passes.campaign_pass = [](const platform::shell::AppHandle& app, std::int64_t now) {
        return campaigns::run_campaign_tick(app, now, start_run_row);
    };
    for (auto _ : state) {
        auto started = MUST(runs::run_scheduler_tick({}, k_now, passes));
        state.PauseTiming();
        if (started != k_due)
            state.SkipWithError("the tick did not start the eight due campaign slots");
        make_due_again(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TickWith10000CampaignsEightDue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
