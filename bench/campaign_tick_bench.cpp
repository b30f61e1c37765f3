// The scheduler tick's campaign pass on a store of 100 and one of 10,000 active campaign
// programs, 8 of which have a due slot, and the rest of the scheduler tick on the larger
// store. The campaign pass keeps the schedules of the active programs, plans the eight due
// slots, follows the open occurrences and starts their task runs (a run row stamped with
// the occurrence, what the run engine writes before its first step). Each row's floor is
// the same answer written by the least SQL that gives it, on one raw connection: the due
// read on idx_campaign_slot_due and, in one transaction, the eight slots moved on, their
// occurrences, task runs and run rows. Tick and floor alternate within each iteration,
// each on a store made due again out of the timing; the row prints the medians of both
// and of their ratio. The pass must cost the same at 100 and at 10,000 programs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "campaigns/campaign_tables.h"
#include "campaigns/campaign_tick.h"
#include "large_store.h"
#include "runs/scheduler/scheduler_tick.h"
#include "store/sqlite/query.h"

namespace {

using namespace tovik;
using Clock = std::chrono::steady_clock;

constexpr int k_due = 8;
constexpr std::int64_t k_now = 1'780'000'000'000;
// Where every idle program's slot is next due, and where the floor moves a due slot.
constexpr std::int64_t k_idle_from = k_now + 3'600'000;
constexpr std::int64_t k_tomorrow = k_now + 86'400'000;

void fill_campaigns(store::Database& db, int programs) {
    MUST(campaigns::ensure_campaign_tables(db));
    MUST(db.execute("BEGIN"));
    for (int i = 0; i < programs; ++i) {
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
        const std::int64_t next_run_at = i < k_due ? k_now - 60'000 : k_idle_from + i;
        MUST(store::execute(db,
                            "INSERT INTO campaign_slot_schedule_state(campaign_id,campaign_version_id,slot_id,"
                            "next_run_at,updated_at) VALUES(?1,?1||'-v1','daily',?2,1)",
                            program, next_run_at));
    }
    MUST(db.execute("COMMIT"));
}

const bench::LargeStore& campaign_store(int programs) {
    static std::map<int, std::unique_ptr<bench::LargeStore>> stores;
    auto& store = stores[programs];
    if (!store)
        store = std::make_unique<bench::LargeStore>("campaign-tick-" + std::to_string(programs),
                                                    [programs](store::Database& db) { fill_campaigns(db, programs); });
    store->use();
    return *store;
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

void make_due_again(sqlite3* db) {
    const std::string sql = "BEGIN; DELETE FROM campaign_occurrences; DELETE FROM worker_runs; "
                            "UPDATE campaign_slot_schedule_state SET last_scheduled_for=NULL, next_run_at=" +
                            std::to_string(k_now - 60'000) + " WHERE next_run_at<" + std::to_string(k_idle_from) +
                            " OR last_scheduled_for IS NOT NULL; COMMIT;";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
}

// The floor: the eight due slots read in due order through idx_campaign_slot_due, and in
// one transaction each slot moved to its next day with its occurrence, its task run and
// the run row the run engine would write, all running. Statements prepared once.
class FloorWrites {
public:
    explicit FloorWrites(sqlite3* db) : m_db(db) {
        m_due = prepare("SELECT s.campaign_id,s.campaign_version_id,s.slot_id,s.next_run_at FROM "
                        "campaign_slot_schedule_state s CROSS JOIN campaign_programs c ON c.id=s.campaign_id "
                        "WHERE c.status='active' AND s.next_run_at<=?1 ORDER BY s.next_run_at LIMIT ?2");
        m_slot = prepare("UPDATE campaign_slot_schedule_state SET last_scheduled_for=?3,next_run_at=?4,updated_at=?5 "
                         "WHERE campaign_id=?1 AND slot_id=?2");
        m_occurrence = prepare("INSERT INTO campaign_occurrences(id,campaign_id,campaign_version_id,slot_id,"
                               "sequence_number,scheduled_for,status,created_at,updated_at)VALUES(?1||'-run-1',?1,"
                               "?2,?3,1,?4,'running',?5,?5)");
        m_run = prepare("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, "
                        "created_at, campaign_occurrence_id, campaign_assignment_id) VALUES (?1||'-run-1-a', "
                        "'worker'||substr(?1,9), 'running', ?2, 'campaign', 'campaign', ?2, ?1||'-run-1', 'a')");
        m_task_run = prepare("INSERT INTO campaign_occurrence_task_runs(occurrence_id,assignment_id,worker_id,"
                             "worker_run_id,status,created_at,updated_at)VALUES(?1||'-run-1','a','worker'||substr(?1,9),"
                             "?1||'-run-1-a','running',?2,?2)");
    }
    ~FloorWrites() {
        for (sqlite3_stmt* statement : {m_due, m_slot, m_occurrence, m_run, m_task_run})
            sqlite3_finalize(statement);
    }
    FloorWrites(const FloorWrites&) = delete;
    FloorWrites& operator=(const FloorWrites&) = delete;

    // Answers how many slots it planned and started.
    int run() {
        struct Due {
            std::string campaign, version, slot;
            std::int64_t at;
        };
        std::vector<Due> due;
        step_sql("BEGIN IMMEDIATE");
        sqlite3_bind_int64(m_due, 1, k_now);
        sqlite3_bind_int(m_due, 2, k_due);
        while (sqlite3_step(m_due) == SQLITE_ROW)
            due.push_back({text(m_due, 0), text(m_due, 1), text(m_due, 2), sqlite3_column_int64(m_due, 3)});
        sqlite3_reset(m_due);
        for (const Due& slot : due) {
            run_with(m_slot, {slot.campaign, slot.slot}, {slot.at, k_tomorrow, k_now}, 3);
            run_with(m_occurrence, {slot.campaign, slot.version, slot.slot}, {slot.at, k_now}, 4);
            run_with(m_run, {slot.campaign}, {k_now}, 2);
            run_with(m_task_run, {slot.campaign}, {k_now}, 2);
        }
        step_sql("COMMIT");
        return static_cast<int>(due.size());
    }

private:
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            std::abort();
        return statement;
    }
    static std::string text(sqlite3_stmt* statement, int column) {
        return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    }
    void step_sql(const char* sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
    }
    // Texts bound from ?1 on, then integers from ?`first_integer`.
    void run_with(sqlite3_stmt* statement, std::initializer_list<std::string> texts,
                  std::initializer_list<std::int64_t> integers, int first_integer) {
        int at = 1;
        for (const std::string& value : texts)
            sqlite3_bind_text(statement, at++, value.c_str(), -1, SQLITE_TRANSIENT);
        at = first_integer;
        for (std::int64_t value : integers)
            sqlite3_bind_int64(statement, at++, value);
        if (sqlite3_step(statement) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(statement);
    }

    sqlite3* m_db;
    sqlite3_stmt* m_due = nullptr;
    sqlite3_stmt* m_slot = nullptr;
    sqlite3_stmt* m_occurrence = nullptr;
    sqlite3_stmt* m_run = nullptr;
    sqlite3_stmt* m_task_run = nullptr;
};

runs::SchedulerPasses passes_without_campaigns() {
    runs::SchedulerPasses passes = runs::program_scheduler_passes({}, {});
    passes.campaign_pass = [](const platform::shell::AppHandle&, std::int64_t) -> Result<std::int64_t> { return 0; };
    return passes;
}

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_TickWithoutCampaignPass(benchmark::State& state) {
    campaign_store(10'000);
    auto passes = passes_without_campaigns();
    for (auto _ : state)
        benchmark::DoNotOptimize(MUST(runs::run_scheduler_tick({}, k_now, passes)));
}
BENCHMARK(BM_TickWithoutCampaignPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The campaign pass alone (the tick's other passes cost the row above), against the floor.
void BM_CampaignPassEightDue(benchmark::State& state) {
    const auto& store = campaign_store(static_cast<int>(state.range(0)));
    sqlite3* db = nullptr;
    sqlite3_open_v2(store.path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
    {
        FloorWrites floor(db);
        std::vector<double> pass_ms, floor_ms, ratios;
        for (auto _ : state) {
            make_due_again(db);
            const auto started_at = Clock::now();
            const auto started = MUST(campaigns::run_campaign_tick({}, k_now, start_run_row));
            const double pass = milliseconds_since(started_at);
            state.SetIterationTime(pass / 1000);
            make_due_again(db);
            const auto floor_at = Clock::now();
            const int planned = floor.run();
            const double least = milliseconds_since(floor_at);
            if (started != k_due || planned != k_due) {
                state.SkipWithError("the pass or the floor did not start the eight due campaign slots");
                break;
            }
            pass_ms.push_back(pass);
            floor_ms.push_back(least);
            ratios.push_back(pass / least);
        }
        state.counters["pass_ms"] = median(pass_ms);
        state.counters["floor_ms"] = median(floor_ms);
        state.counters["ratio"] = median(ratios);
    }
    make_due_again(db);
    sqlite3_close(db);
}
BENCHMARK(BM_CampaignPassEightDue)->ArgName("programs")->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
