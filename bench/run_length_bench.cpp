// Local runs of 500, 2,000 and 10,000 steps (items made by the first step, then kept by
// a limit step after step), to show whether a step's cost depends on how many steps came
// before it in its run, and live runs of 500 and 2,000 steps of a task with 2,000 earlier
// runs, whether it depends on the task's history:
//
// - BM_LiveRunOfLength drives a browser-free live run the way the background drive does
//   (the run, its step runs and its local session created in one transaction, then each
//   step admitted as an attempt, carried out in process and completed, and the run
//   finished, its state published at each step to a headless shell);
// - BM_CheckRunOfLength runs the same task through `run_worker`, which checks and
//   completes each step in transactions of its own.
//
// Figures: `us_per_step`, the run's time over its steps, `statements_per_step` and
// `immediate_per_step` (the statements the run ran, triggers' aside, and its "BEGIN
// IMMEDIATE" among them, over its steps; `rollbacks_per_step` the transactions it rolled
// back), and `commits_per_step`, that time over one durable commit on the same store (`commit_us`: a step run's worth of row inserted
// in its own immediate transaction, timed over 100 commits just before and 100 just after
// each run, so that a disk whose speed drifts while others use it weighs on the floor as it
// weighed on the run). A run's time includes
// its start and its finish (`start_ms` gives a live run's start alone: its plan checked, its
// step runs written and the start's answer, the task's detail, read and written as the
// command answers it); each run is a new one on a store that keeps the earlier ones.
//
// A live run is also timed against the floor of its own statements: those of one run of the
// same task captured before the timed ones, each distinct one prepared once on a raw
// connection and run again with its captured parameters in the transactions it ran in (so
// one commit a step, as the run commits), the ids the run made given a new ending each time
// so that every insert and every status-guarded update does the work it did in the run.
// `floor_us_per_step` is that replay's time over the steps, `floor_ratio` the run's time
// over it, both taken one after the other in each iteration.
//
// TOVIK_BENCH_FLUSH_WAIT_US=n lengthens every flush of the store by n microseconds
// (slower_flush_disk.h), runs and floor alike, to show the same figures on a disk whose
// flush waits longer than this machine's (`flush_wait_us` reports it).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

#include <sqlite3.h>
#include <unistd.h>

#include "app/program_services.h"
#include "runs/advance/live_run_advance.h"
#include "runs/local/local_run_control.h"
#include "runs/local/local_run_start.h"
#include "runs/start/deterministic_run.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "workers/definition/worker_queries.h"
#include "workers/plans/plan_run_check.h"
#include "workers/plans/plan_versions.h"
#include "workers/saved_answer.h"
#include "workers/views/worker_detail.h"
#include "program_settings.h"
#include "run_bench_store.h"
#include "slower_flush_disk.h"
#include "statement_floor.h"

namespace {

using namespace tovik;

constexpr int k_lengths[] = {500, 2'000, 10'000};

// The live runs' lengths and the earlier runs their task has.
struct LiveCase {
    int steps;
    int earlier_runs;
};
constexpr LiveCase k_live_cases[] = {{500, 0}, {2'000, 0}, {10'000, 0}, {500, 2'000}, {2'000, 2'000}};

// The lengths of the tasks whose start, and whose start's answer, are timed on their own.
constexpr int k_answer_lengths[] = {500, 2'500, 10'000};

// The statements that connections of the process run while a run is timed, counted
// through SQLite's trace on every connection opened (sqlite3_auto_extension), so that the
// store's own pool needs no hook of the bench's.
struct StatementCounts {
    std::atomic<bool> counting{false};
    std::atomic<std::int64_t> statements{0};
    std::atomic<std::int64_t> immediate{0};
    std::atomic<std::int64_t> rollbacks{0};
};

StatementCounts g_counts;

bool starts_with_word(std::string_view sql, std::string_view word) {
    if (sql.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(sql[i])) != word[i])
            return false;
    return true;
}

int count_statement(unsigned, void*, void*, void* text) {
    if (!g_counts.counting.load(std::memory_order_relaxed))
        return 0;
    const std::string_view sql(static_cast<const char*>(text));
    // A trigger's program is traced as "-- TRIGGER name": part of the statement that fired it.
    if (sql.starts_with("--"))
        return 0;
    g_counts.statements.fetch_add(1, std::memory_order_relaxed);
    if (starts_with_word(sql, "BEGIN IMMEDIATE"))
        g_counts.immediate.fetch_add(1, std::memory_order_relaxed);
    else if (starts_with_word(sql, "ROLLBACK"))
        g_counts.rollbacks.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int trace_new_connection(sqlite3* connection, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, count_statement, nullptr);
    return SQLITE_OK;
}

std::string live_worker_id(std::int64_t steps, std::int64_t earlier_runs = 0) {
    std::string id = "live_" + std::to_string(steps);
    if (earlier_runs > 0)
        id += "_after_" + std::to_string(earlier_runs);
    return id;
}
std::string check_worker_id(std::int64_t steps) { return "check_" + std::to_string(steps); }
std::string answer_worker_id(std::int64_t steps) { return "answer_" + std::to_string(steps); }
std::string start_worker_id(std::int64_t steps) { return "start_" + std::to_string(steps); }

void add_worker(store::Database& db, const std::string& id, int steps) {
    auto worker = MUST(db.prepare("INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, "
                                  "created_at, updated_at) VALUES (?1, ?1, 'Bench', 'active', 'manual', '{}', 1, 1)"));
    MUST(worker.bind_all(id));
    MUST(worker.run());
    auto step = MUST(db.prepare("INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, "
                                "is_enabled, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'Step', ?5, 1, 1, 1)"));
    for (int s = 0; s < steps; ++s) {
        MUST(step.bind_all(id + "_" + std::to_string(s), id, s, s == 0 ? "create_items" : "limit_items",
                           s == 0 ? R"({"items":[{"title":"A"},{"title":"B"}]})" : R"({"maximum":1})"));
        MUST(step.run());
        step.reset();
    }
}

// A data directory of its own with, for each length, one task for the live runs and one
// for `run_worker`.
class RunLengthStore {
public:
    static RunLengthStore& get() {
        static RunLengthStore store;
        return store;
    }
    // The data directory holds gigabytes once the long runs and the histories are written:
    // it goes with the process rather than staying behind in the temporary folder.
    ~RunLengthStore() {
        std::error_code ignored;
        std::filesystem::remove_all(path.parent_path().parent_path(), ignored);
    }
    std::filesystem::path path;

    // The time of one durable commit on the store now: an immediate transaction inserting
    // a row of a step run's size, committed as the program commits (the store's own journal
    // and synchronous settings), on a raw connection, timed over `commits` of them. Timed
    // after each run, so that a disk that others use at the time weighs on both alike.
    double time_durable_commit(int commits) const {
        using Clock = std::chrono::steady_clock;
        sqlite3* raw = nullptr;
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(raw, 5000);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO bench_commits (body) VALUES (printf('%.200c', 'x'))", -1, &insert,
                           nullptr);
        const auto started = Clock::now();
        for (int i = 0; i < commits; ++i) {
            sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        sqlite3_finalize(insert);
        sqlite3_close(raw);
        return seconds * 1e6 / commits;
    }

private:
    RunLengthStore() {
        bench::slower_flush_wait_us();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_new_connection));
        auto db = bench::new_run_bench_store("tovik_run_length_bench", path);
        MUST(db.execute("BEGIN"));
        for (const LiveCase& live : k_live_cases)
            add_worker(db, live_worker_id(live.steps, live.earlier_runs), live.steps);
        for (int steps : k_lengths)
            add_worker(db, check_worker_id(steps), steps);
        for (int steps : k_answer_lengths) {
            add_worker(db, answer_worker_id(steps), steps);
            add_worker(db, start_worker_id(steps), steps);
        }
        MUST(db.execute("CREATE TABLE bench_commits (id INTEGER PRIMARY KEY, body TEXT)"));
        MUST(db.execute("COMMIT"));
        // Each live task gets its first plan version as its first start gives it one, so its
        // runs carry their plan as a started task's runs do.
        for (const LiveCase& live : k_live_cases) {
            auto worker = MUST(workers::query_worker_summary(db, live_worker_id(live.steps, live.earlier_runs)));
            MUST(workers::ensure_active_plan_version(db, *worker));
        }
        for (int steps : k_answer_lengths)
            MUST(workers::ensure_active_plan_version(db, *MUST(workers::query_worker_summary(db, start_worker_id(steps)))));
    }
};

// The runs' time, their statements and the commit times sampled around each of them.
struct RunTimes {
    double seconds = 0;
    double commit_us = 0;
    double commit_before_us = 0;
    std::int64_t statements = 0;
    std::int64_t immediate = 0;
    std::int64_t rollbacks = 0;

    // The floor just before a run, then the run's statements counted from zero.
    void before_run() {
        commit_before_us = RunLengthStore::get().time_durable_commit(100);
        g_counts.statements = 0;
        g_counts.immediate = 0;
        g_counts.rollbacks = 0;
        g_counts.counting = true;
    }
    void add(double run_seconds) {
        g_counts.counting = false;
        statements += g_counts.statements;
        immediate += g_counts.immediate;
        rollbacks += g_counts.rollbacks;
        seconds += run_seconds;
        commit_us += (commit_before_us + RunLengthStore::get().time_durable_commit(100)) / 2;
    }
};

void report_per_step(benchmark::State& state, const RunTimes& times) {
    const double runs = static_cast<double>(state.iterations());
    const double us_per_step = times.seconds * 1e6 / (runs * static_cast<double>(state.range(0)));
    const double commit_us = times.commit_us / runs;
    state.counters["us_per_step"] = us_per_step;
    state.counters["commit_us"] = commit_us;
    state.counters["commits_per_step"] = us_per_step / commit_us;
    const double steps = runs * static_cast<double>(state.range(0));
    state.counters["statements_per_step"] = static_cast<double>(times.statements) / steps;
    state.counters["immediate_per_step"] = static_cast<double>(times.immediate) / steps;
    state.counters["rollbacks_per_step"] = static_cast<double>(times.rollbacks) / steps;
    state.counters["flush_wait_us"] = static_cast<double>(bench::slower_flush_wait_us());
}

// The start of a live run of `worker` as `start_live_worker` makes it for a browser-free
// task, on `db`: its steps read, its plan verified, its run and step runs written, and the
// start's answer, the task's detail written as the command answers it, which is part of
// what a person waits for at a start.
runs::StartedLocalRun start_live_task(store::Database& db, const std::string& worker) {
    auto steps = MUST(workers::load_worker_steps(db, worker));
    auto plan = MUST(workers::verify_active_plan_for_run(db, worker, steps));
    runs::LiveRunRequest request;
    request.worker_id = worker;
    auto run = MUST(runs::start_local_run(db, plan, steps, request));
    benchmark::DoNotOptimize(MUST(workers::saved_answer(MUST(workers::load_worker_detail(db, worker)))));
    return run;
}

// One live run of `worker` as `start_live_worker` starts a browser-free task, the advance
// carried on this thread rather than handed to the blocking pool; answers whether it
// completed, and the time of its start alone in `start_seconds`.
bool run_live_task(const platform::shell::AppHandle& shell, const std::string& worker, double& start_seconds) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto db = MUST(store::open_database());
    auto run = start_live_task(db, worker);
    start_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    MUST(runs::advance_live_run(shell, run.runtime_id, run.run_id));
    auto status =
        MUST(store::query_row(db, "SELECT status FROM worker_runs WHERE id=?1", store::read_text_row, run.run_id));
    return status == std::optional<std::string>("completed");
}

// The columns of `table`, each as `replaced` gives it (its own name when not named there),
// for a copy of its rows by INSERT ... SELECT.
std::string copied_columns(store::Database& db, std::string_view table,
                           const std::map<std::string, std::string, std::less<>>& replaced, std::string& names) {
    auto columns = MUST(db.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid"));
    MUST(columns.bind_all(table));
    std::string values;
    while (MUST(columns.step())) {
        const std::string name = MUST(columns.row().text(0));
        names += (names.empty() ? "" : ",") + name;
        auto found = replaced.find(name);
        values += (values.empty() ? "" : ",") + (found == replaced.end() ? name : found->second);
    }
    return values;
}

// Gives `worker` a history of `earlier_runs` runs, a quarter of an hour apart before now, each
// a copy of one completed live run of it with all its step runs: the rows by which a
// step's reads could meet the task's history (the runs by task, the step runs by run, by
// step and by plan step). The copies leave out the plan and contract texts the run keeps of
// itself, which no step reads, so that the store stays small enough to build in a minute.
void give_history(const platform::shell::AppHandle& shell, const std::string& worker, int earlier_runs) {
    double unused = 0;
    if (!run_live_task(shell, worker, unused))
        std::abort();
    auto db = MUST(store::open_database());
    const std::string run_id = MUST(store::query_row(
        db, "SELECT id FROM worker_runs WHERE worker_id=?1 ORDER BY started_at DESC LIMIT 1", store::read_text_row,
        worker)).value();
    const std::string earlier = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?2) ";
    const std::string shift = "-(n.i*900000)";
    std::string run_names, step_names;
    const std::string run_values = copied_columns(
        db, "worker_runs",
        {{"id", "id||'_earlier_'||n.i"},
         {"started_at", "started_at" + shift},
         {"created_at", "created_at" + shift},
         {"completed_at", "completed_at" + shift},
         {"plan_json_snapshot", "NULL"}},
        run_names);
    const std::string step_values = copied_columns(
        db, "worker_step_runs",
        {{"id", "id||'_earlier_'||n.i"},
         {"worker_run_id", "worker_run_id||'_earlier_'||n.i"},
         {"started_at", "started_at" + shift},
         {"completed_at", "completed_at" + shift},
         {"contract_json_snapshot", "NULL"}},
        step_names);
    MUST(db.execute("BEGIN IMMEDIATE"));
    auto runs = MUST(db.prepare(earlier + "INSERT INTO worker_runs (" + run_names + ") SELECT " + run_values +
                                " FROM worker_runs, n WHERE id=?1"));
    MUST(runs.bind_all(run_id, earlier_runs));
    MUST(runs.run());
    auto step_runs = MUST(db.prepare(earlier + "INSERT INTO worker_step_runs (" + step_names + ") SELECT " +
                                     step_values + " FROM n, worker_step_runs WHERE worker_run_id=?1"));
    MUST(step_runs.bind_all(run_id, earlier_runs));
    MUST(step_runs.run());
    MUST(db.execute("COMMIT"));
    MUST(db.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// Whether `text` has the form of an id the store makes ("run_1798883822509_1348158424715391").
bool looks_like_new_id(std::string_view text) {
    const size_t last = text.rfind('_');
    if (last == std::string_view::npos || last + 1 == text.size())
        return false;
    const size_t middle = text.rfind('_', last - 1);
    if (middle == std::string_view::npos || middle == 0 || middle + 1 == last)
        return false;
    auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return digits(text.substr(middle + 1, last - middle - 1)) && digits(text.substr(last + 1));
}

// The captured statements of a run with every id the run made (the id-shaped first value of
// each of its inserts, met alone or after a "kind:" prefix) given `ending`, so that the
// replay writes new rows where the run wrote its own.
bench::CapturedReads with_new_ids(const bench::CapturedReads& captured, const std::string& ending) {
    std::unordered_set<std::string> made;
    for (const bench::CapturedRun& run : captured.runs)
        if (captured.statements[run.statement].starts_with("INSERT") && !run.parameters.empty())
            if (const auto* text = std::get_if<std::string>(&run.parameters[0]); text && looks_like_new_id(*text))
                made.insert(*text);
    bench::CapturedReads renamed = captured;
    for (bench::CapturedRun& run : renamed.runs)
        for (bench::FloorValue& value : run.parameters) {
            auto* text = std::get_if<std::string>(&value);
            if (!text)
                continue;
            const size_t colon = text->rfind(':');
            const size_t id_at = colon == std::string::npos ? 0 : colon + 1;
            if (made.contains(text->substr(id_at)))
                *text += ending;
        }
    return renamed;
}

void BM_LiveRunOfLength(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    RunLengthStore& store = RunLengthStore::get();
    // The step runners and the browser's run services, as the program's start-up installs them.
    app::start_program_services();
    auto shell = bench::headless_app();
    const int earlier_runs = static_cast<int>(state.range(1));
    const std::string worker = live_worker_id(state.range(0), earlier_runs);
    if (earlier_runs > 0) {
        auto db = MUST(store::open_database());
        const bool has_runs = MUST(store::query_integer(
                                  db, "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1)", worker)) != 0;
        if (!has_runs)
            give_history(shell, worker, earlier_runs);
    }
    // The statements of one run, captured before the timed ones.
    double unused = 0;
    const bench::CapturedReads captured =
        bench::capture_program_statements([&] { (void)run_live_task(shell, worker, unused); });
    RunTimes times;
    double start_seconds = 0;
    double floor_seconds = 0;
    std::string floor_out;
    // Counted across the benchmark's calls of this function, each replay's ids its own.
    static int replay = 0;
    for (auto _ : state) {
        state.PauseTiming();
        times.before_run();
        state.ResumeTiming();
        const auto started = Clock::now();
        double run_start_seconds = 0;
        const bool completed = run_live_task(shell, worker, run_start_seconds);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (!completed)
            state.SkipWithError("The live run did not complete.");
        start_seconds += run_start_seconds;
        state.SetIterationTime(seconds);
        state.PauseTiming();
        times.add(seconds);
        {
            bench::StatementFloor floor(store.path, with_new_ids(captured, "_floor_" + std::to_string(++replay)),
                                        bench::FloorTransactions::as_captured);
            const auto floor_started = Clock::now();
            benchmark::DoNotOptimize(floor.run(false, floor_out));
            floor_seconds += std::chrono::duration<double>(Clock::now() - floor_started).count();
        }
        state.ResumeTiming();
    }
    report_per_step(state, times);
    const double steps = static_cast<double>(state.iterations()) * static_cast<double>(state.range(0));
    state.counters["start_ms"] = start_seconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["floor_us_per_step"] = floor_seconds * 1e6 / steps;
    state.counters["floor_ratio"] = floor_seconds > 0 ? times.seconds / floor_seconds : 0;
}

void BM_CheckRunOfLength(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    RunLengthStore::get();
    const std::string worker = check_worker_id(state.range(0));
    RunTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        times.before_run();
        state.ResumeTiming();
        const auto started = Clock::now();
        benchmark::DoNotOptimize(MUST(runs::run_worker(worker)));
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        state.PauseTiming();
        times.add(seconds);
        state.ResumeTiming();
    }
    report_per_step(state, times);
}

// The start's answer alone, the task's detail read and written as `start_live_worker` answers
// it, for a task with one completed live run, timed against the floor of its own statements
// with every row written as JSON by hand (`ratio`; `floor_ms`, and `sql_ms` for the
// statements alone).
void BM_StartAnswerOfLength(benchmark::State& state) {
    RunLengthStore& store = RunLengthStore::get();
    app::start_program_services();
    auto shell = bench::headless_app();
    const std::string worker = answer_worker_id(state.range(0));
    {
        auto db = MUST(store::open_database());
        if (!MUST(workers::query_worker_summary(db, worker)))
            std::abort();
        const bool has_runs = MUST(store::query_integer(
                                  db, "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1)", worker)) != 0;
        double unused = 0;
        if (!has_runs && !run_live_task(shell, worker, unused))
            std::abort();
    }
    auto answer = [&] {
        auto db = MUST(store::open_database());
        benchmark::DoNotOptimize(MUST(workers::saved_answer(MUST(workers::load_worker_detail(db, worker)))));
    };
    bench::StatementFloor floor(store.path, bench::capture_program_statements(answer));
    bench::time_against_floor(state, floor, true, answer);
}

// A live start alone as `start_live_worker` makes it for a browser-free task (its steps read,
// its plan verified, its run and step runs written in one transaction) with its answer, the
// task's detail, timed against the floor of its own statements run again in the
// transactions they ran in, each row they read written as JSON by hand (`ratio`; `floor_ms`,
// and `sql_ms` for the statements alone). Each run started, the measured one and the
// floor's, is stopped before the next start, untimed.
void BM_LiveStartOfLength(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    RunLengthStore& store = RunLengthStore::get();
    app::start_program_services();
    auto shell = bench::headless_app();
    const std::string worker = start_worker_id(state.range(0));
    auto start = [&] {
        auto db = MUST(store::open_database());
        return start_live_task(db, worker).run_id;
    };
    auto stop_runs = [&] {
        auto db = MUST(store::open_database());
        // The run controls stop only the task's newest run: the floor's runs, started with
        // the times they were captured at, are ended by hand.
        auto newest = MUST(store::query_row(
            db, "SELECT id FROM worker_runs WHERE worker_id=?1 AND status='running' AND id=(SELECT id FROM "
                "worker_runs WHERE worker_id=?1 ORDER BY started_at DESC, id DESC LIMIT 1)",
            store::read_text_row, worker));
        if (newest)
            MUST(runs::control_local_run_in_transaction(db, *newest, "stop"));
        MUST(store::execute(db, "UPDATE worker_runs SET status='stopped' WHERE worker_id=?1 AND status='running'",
                            worker));
        MUST(store::execute(db, "DELETE FROM local_execution_sessions WHERE worker_id=?1", worker));
    };
    const bench::CapturedReads captured = bench::capture_program_statements([&] { (void)start(); });
    stop_runs();
    if (std::getenv("TOVIK_BENCH_SHOW_STATEMENTS")) {
        std::map<size_t, int> counts;
        for (const bench::CapturedRun& run : captured.runs)
            ++counts[run.statement];
        for (auto [statement, count] : counts)
            if (count > 10)
                std::fprintf(stderr, "%6d  %.200s\n", count, captured.statements[statement].c_str());
    }
    double measured_seconds = 0, floor_seconds = 0, sql_seconds = 0;
    std::string out;
    static int replay = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        start();
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        measured_seconds += seconds;
        state.PauseTiming();
        stop_runs();
        for (bool json : {true, false}) {
            bench::StatementFloor floor(store.path, with_new_ids(captured, "_floor_" + std::to_string(++replay)),
                                        bench::FloorTransactions::as_captured);
            const auto floor_started = Clock::now();
            benchmark::DoNotOptimize(floor.run(json, out));
            (json ? floor_seconds : sql_seconds) += std::chrono::duration<double>(Clock::now() - floor_started).count();
            stop_runs();
        }
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["floor_ms"] = floor_seconds * 1e3 / iterations;
    state.counters["sql_ms"] = sql_seconds * 1e3 / iterations;
    state.counters["ratio"] = floor_seconds > 0 ? measured_seconds / floor_seconds : 0;
    state.counters["statement_runs"] = static_cast<double>(captured.runs.size());
}

void lengths(benchmark::internal::Benchmark* benchmark) {
    for (int steps : k_lengths)
        benchmark->Arg(steps);
}

void answer_lengths(benchmark::internal::Benchmark* benchmark) {
    for (int steps : k_answer_lengths)
        benchmark->Arg(steps);
}

void live_cases(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"steps", "earlier_runs"});
    for (const LiveCase& live : k_live_cases)
        benchmark->Args({live.steps, live.earlier_runs});
}

BENCHMARK(BM_LiveRunOfLength)->Apply(live_cases)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseManualTime();
BENCHMARK(BM_StartAnswerOfLength)->Apply(answer_lengths)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();
BENCHMARK(BM_LiveStartOfLength)->Apply(answer_lengths)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();
BENCHMARK(BM_CheckRunOfLength)->Apply(lengths)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseManualTime();

}  // namespace
