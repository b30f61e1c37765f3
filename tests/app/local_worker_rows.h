#pragma once
// Rows of browser-free workers for tests that run them in processes of their own: one whose
// run waits an hour after its first step, and one whose run works for seconds, with a
// tovik-invoke process that carries such a run.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/invoke_process.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "support/result.h"

namespace tovik::testing {

// The SQL that adds an active worker `id` with the steps given, each "(step type, settings)".
struct WorkerStepRow {
    std::string type;
    std::string settings;
};
inline std::string local_worker_sql(std::string_view id, const std::vector<WorkerStepRow>& steps) {
    const std::string worker(id);
    std::string sql = "INSERT INTO workers(id,name,purpose,status,created_at,updated_at) VALUES('" + worker +
                      "','Lister','Sort','active',1,1);"
                      "INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,is_enabled,"
                      "created_at,updated_at) VALUES";
    for (std::size_t position = 0; position < steps.size(); ++position) {
        const std::string number = std::to_string(position);
        sql += (position ? ",('" : "('") + worker + "-" + number + "','" + worker + "'," + number + ",'" +
               steps[position].type + "','Step " + number + "','" + steps[position].settings + "',1,1,1)";
    }
    return sql + ";";
}

// A run that makes one item, then waits an hour: live, but not running, after its start.
inline std::string waiting_worker_sql(std::string_view id) {
    return local_worker_sql(id, {{"create_items", R"({"items":[{"title":"One"}]})"},
                                 {"wait_until", R"({"waitMode":"duration","durationMinutes":60})"}});
}

// A run that passes 1,000 items through `kept_steps` steps (149 unless given) that keep
// them all: it stays running for seconds, each step in transactions of its own.
inline std::string long_worker_sql(std::string_view id, int kept_steps = 149) {
    std::string items;
    for (int i = 0; i < 1000; ++i)
        items += (i ? ",{\"title\":\"Item " : "{\"title\":\"Item ") + std::to_string(i) + "\"}";
    std::vector<WorkerStepRow> steps = {{"create_items", "{\"items\":[" + items + "]}"}};
    for (int i = 1; i <= kept_steps; ++i)
        steps.push_back({"limit_items", R"({"maximum":1000})"});
    return local_worker_sql(id, steps);
}

// Where the run of worker `id` stands in the store of `folders`: "none" before it exists,
// else its status and then " 1" once one of its steps completed, " 0" before.
inline std::string run_state(const InvokeFolders& folders, const std::string& id) {
    auto connection = MUST(store::open_database_at(folders.data_home / "app.tovik.desktop" / "tovik.sqlite",
                                                   store::OpenMode::ReadWrite));
    auto state = MUST(store::query_row(
        connection,
        "SELECT COALESCE((SELECT r.status||' '||(SELECT COUNT(*)>0 FROM worker_step_runs s WHERE "
        "s.worker_run_id=r.id AND s.status='completed') FROM worker_runs r WHERE r.worker_id=?1),'none')",
        [](const store::Row& row) { return row.text(0); }, id));
    return state.value_or("none");
}

enum class RunReached { running, running_after_a_step };

// Starts tovik-invoke carrying the run of worker `id` (`command`: start_live_worker, or
// run_worker for a validation run), its output going to `output`, and answers its pid once
// the run has reached `reached`, or 60 s have passed.
inline pid_t start_run_carrier(const InvokeFolders& folders, const std::string& id,
                               const std::filesystem::path& output, RunReached reached,
                               const std::string& command = "start_live_worker") {
    const pid_t carrier = start_invoke(folders, command, R"({"id":")" + id + R"("})", output);
    auto has_reached = [&] {
        const std::string state = run_state(folders, id);
        return reached == RunReached::running ? state.starts_with("running ") : state == "running 1";
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!has_reached() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return carrier;
}

}  // namespace tovik::testing
