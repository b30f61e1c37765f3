// The workspace lists that grow with use, on a store of 100,000 timeline events and 100,000
// reminders: `list_timeline_events` and `list_reminders` through the dispatcher, for a
// project (and a workspace) holding 50 of them, the size of a first screen, and for one
// holding the other 99,950, the deepest list there is. The commands answer whole lists
// (they have no pages), so a list should cost what it shows whatever else the table holds.
//
// Two figures per list:
//   Command     the dispatcher call: the workspace opener, the query and the JSON answer;
//   SqliteOnly  the same SELECT on SQLite alone, on a new connection, every column read.
// The Command figure carries `vs_sqlite`, its time over SqliteOnly's. The query plans are
// printed first: each list searches its index, never scans the table.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "large_store.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workspace/commands.h"
#include "workspace/record_kinds.h"
#include "workspace/workspace_schema.h"

namespace {

using namespace tovik;

constexpr int k_rows = 100'000;
constexpr int k_small = 50;
constexpr std::int64_t k_start = 1'780'000'000'000;

std::string numbered(const char* prefix, int number) {
    char text[48];
    std::snprintf(text, sizeof text, "%s_%07d", prefix, number);
    return text;
}

// Rows are spread over time in a shuffled order, so neither list comes out of the table in
// its own order by chance; reminders take three states.
void fill(store::Database& db) {
    MUST(workspace::create_workspace_schema(db));
    auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
    MUST(db.execute_batch(
        "INSERT INTO workspaces VALUES ('w_large', 'Large', NULL, 1, 1), ('w_small', 'Small', NULL, 1, 1);"
        "INSERT INTO projects (id, workspace_id, title, created_at, updated_at) VALUES "
        "('p_large', 'w_large', 'Large', 1, 1), ('p_small', 'w_small', 'Small', 1, 1);"));
    auto event = MUST(db.prepare(
        "INSERT INTO timeline_events (id, project_id, event_type, title, description, event_at, metadata_json, "
        "created_at) VALUES (?1, ?2, 'note', ?3, 'A line of text about what happened', ?4, '{\"k\":1}', ?4)"));
    auto reminder = MUST(db.prepare(
        "INSERT INTO reminders (id, workspace_id, project_id, entity_type, entity_id, title, description, due_at, "
        "state, metadata_json, created_at, updated_at) VALUES (?1, ?2, ?3, 'asset', ?4, ?5, NULL, ?6, ?7, NULL, "
        "?8, ?8)"));
    const char* states[] = {"pending", "done", "snoozed"};
    for (int i = 0; i < k_rows; ++i) {
        const bool small = i < k_small;
        const std::int64_t at = k_start + (static_cast<std::int64_t>(i) * 7919 % k_rows) * 60'000;
        event.reset();
        MUST(event.bind_all(numbered("event", i), small ? "p_small" : "p_large", "Event " + std::to_string(i), at));
        MUST(event.run());
        reminder.reset();
        MUST(reminder.bind_all(numbered("reminder", i), small ? "w_small" : "w_large", small ? "p_small" : "p_large",
                               numbered("asset", i % 1000), "Reminder " + std::to_string(i), at, states[i % 3],
                               k_start));
        MUST(reminder.run());
    }
    MUST(transaction.commit());
}

const bench::LargeStore& large_store() {
    static const bench::LargeStore store("workspace-lists", fill);
    return store;
}

const ipc::CommandTable& commands() {
    static const ipc::CommandTable table = [] {
        ipc::CommandTable table;
        workspace::register_commands(table, upgrade::migrate_database_once);
        return table;
    }();
    return table;
}

struct ListCase {
    const char* command;
    std::string body;
    std::string sql;        // the command's SELECT, its parameters unbound
    const char* parameter;  // ?1; any further parameter stays NULL, as for an absent filter
    size_t rows;
};

const std::string k_events_sql = "SELECT " + workspace::select_list(workspace::timeline_event_record) +
                                 " FROM timeline_events WHERE project_id = ?1 ORDER BY event_at DESC, id DESC";
const std::string k_reminders_sql = "SELECT " + workspace::select_list(workspace::reminder_record) +
                                    " FROM reminders WHERE workspace_id = ?1 AND (?2 IS NULL OR project_id = ?2)"
                                    " AND (?3 IS NULL OR entity_type = ?3) AND (?4 IS NULL OR entity_id = ?4)"
                                    " ORDER BY due_at ASC, id ASC";

const ListCase k_events_small{"list_timeline_events", R"({"projectId":"p_small"})", k_events_sql, "p_small", k_small};
const ListCase k_events_large{"list_timeline_events", R"({"projectId":"p_large"})", k_events_sql, "p_large",
                              k_rows - k_small};
const ListCase k_reminders_small{"list_reminders", R"({"workspaceId":"w_small"})", k_reminders_sql, "w_small",
                                 k_small};
const ListCase k_reminders_large{"list_reminders", R"({"workspaceId":"w_large"})", k_reminders_sql, "w_large",
                                 k_rows - k_small};

void print_query_plans() {
    static bool printed = false;
    if (printed)
        return;
    printed = true;
    auto db = MUST(store::open_database_at(large_store().path(), store::OpenMode::ReadWrite));
    for (const ListCase* list : {&k_events_large, &k_reminders_large}) {
        auto plan = MUST(db.prepare("EXPLAIN QUERY PLAN " + list->sql));
        std::fprintf(stderr, "%s:\n", list->command);
        while (MUST(plan.step()))
            std::fprintf(stderr, "  %s\n", MUST(plan.row().text(3)).c_str());
    }
}

void call(benchmark::State& state, const ListCase& list) {
    auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, list.command,
                                             list.body.c_str());
    commands().dispatch_command(test_call.call);
    test_call.answer->wait();
    if (test_call.answer->kind != platform::shell::AnswerKind::Success)
        state.SkipWithError(test_call.answer->describe().c_str());
    benchmark::DoNotOptimize(test_call.answer->text());
}

// The list's SELECT on SQLite alone: a new connection opened as the store opens one, the
// statement prepared, ?1 bound, every column of every row fetched once, and closed.
void bare_list(benchmark::State& state, const ListCase& list) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(large_store().path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, list.sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_bind_text(statement, 1, list.parameter, -1, SQLITE_STATIC);
    size_t rows = 0, bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
            bytes += sqlite3_column_type(statement, column) == SQLITE_TEXT
                         ? static_cast<size_t>(sqlite3_column_bytes(statement, column))
                         : static_cast<size_t>(sqlite3_column_int64(statement, column) != 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (rows != list.rows)
        state.SkipWithError("the bare query did not list every row");
    benchmark::DoNotOptimize(bytes);
}

double bare_seconds(benchmark::State& state, const ListCase& list) {
    const auto started = std::chrono::steady_clock::now();
    bare_list(state, list);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void command_figure(benchmark::State& state, const ListCase& list) {
    large_store();
    print_query_plans();
    call(state, list);  // the opener's first run for this file, outside the figure
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        call(state, list);
    const double command = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                           static_cast<double>(state.iterations());
    double bare = 0;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
        bare += bare_seconds(state, list);
    state.counters["vs_sqlite"] = command / (bare / static_cast<double>(state.iterations()));
    state.counters["rows"] = static_cast<double>(list.rows);
}

void sqlite_figure(benchmark::State& state, const ListCase& list) {
    large_store();
    for (auto _ : state)
        bare_list(state, list);
    state.counters["rows"] = static_cast<double>(list.rows);
}

void BM_TimelineEventsFirstScreen_Command(benchmark::State& state) { command_figure(state, k_events_small); }
void BM_TimelineEventsFirstScreen_SqliteOnly(benchmark::State& state) { sqlite_figure(state, k_events_small); }
void BM_TimelineEventsDeepest_Command(benchmark::State& state) { command_figure(state, k_events_large); }
void BM_TimelineEventsDeepest_SqliteOnly(benchmark::State& state) { sqlite_figure(state, k_events_large); }
void BM_RemindersFirstScreen_Command(benchmark::State& state) { command_figure(state, k_reminders_small); }
void BM_RemindersFirstScreen_SqliteOnly(benchmark::State& state) { sqlite_figure(state, k_reminders_small); }
void BM_RemindersDeepest_Command(benchmark::State& state) { command_figure(state, k_reminders_large); }
void BM_RemindersDeepest_SqliteOnly(benchmark::State& state) { sqlite_figure(state, k_reminders_large); }

BENCHMARK(BM_TimelineEventsFirstScreen_Command)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimelineEventsFirstScreen_SqliteOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimelineEventsDeepest_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineEventsDeepest_SqliteOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemindersFirstScreen_Command)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemindersFirstScreen_SqliteOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemindersDeepest_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemindersDeepest_SqliteOnly)->Unit(benchmark::kMillisecond);

}  // namespace
