#pragma once
// Rows of browser-free workers for tests that run them in processes of their own: one whose
// run waits an hour after its first step, and one whose run works for seconds.

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace tovik::testing
