#include "workers/definition/worker_queries.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/row_readers/worker_row_readers.h"

namespace tovik::workers {

namespace {

// The delayed start of each worker that has one, by worker id.
Result<std::unordered_map<std::string, records::ScheduleDelay>> delays_by_worker(store::Database& connection) {
    std::unordered_map<std::string, records::ScheduleDelay> delays;
    auto statement = TRY(connection.prepare("SELECT worker_id,retry_at,advice FROM worker_schedule_retries"));
    while (TRY(statement.step())) {
        const store::Row row = statement.row();
        std::string worker_id = TRY(row.text(0));
        records::ScheduleDelay delay{TRY(row.integer(1)), TRY(row.text(2))};
        delays.emplace(std::move(worker_id), std::move(delay));
    }
    return delays;
}

// The ids that the few live runs and delayed starts belong to, as one bit per hash: most
// workers of a long list have neither, and their bit answers for them without probing the
// maps, whose buckets on a list of a million workers lie far outside the processor's caches.
class WorkerIdBits {
public:
    explicit WorkerIdBits(size_t ids) : m_mask(std::bit_ceil(std::max<size_t>(ids * 8, 64)) - 1), m_bits(m_mask + 1) {}
    void add(std::string_view id) { m_bits[slot(id)] = true; }
    bool may_hold(std::string_view id) const { return m_bits[slot(id)]; }

private:
    size_t slot(std::string_view id) const { return std::hash<std::string_view>{}(id) & m_mask; }

    size_t m_mask;
    std::vector<bool> m_bits;
};

}  // namespace

Result<std::vector<records::Worker>> query_worker_summaries(store::Database& connection,
                                                            std::optional<std::string_view> status) {
    // Sized first: growing a list of thousands of workers would move every summary into
    // each larger buffer again.
    const int64_t count =
        TRY(store::query_integer(connection, "SELECT COUNT(*) FROM workers WHERE ?1 IS NULL OR status=?1", status));
    std::vector<records::Worker> workers;
    workers.reserve(static_cast<size_t>(count));
    // Not through TRY: g++ 12 takes the destruction of that temporary map for a delete of
    // memory it never allocated (-Wfree-nonheap-object).
    auto live_runs_read = store::select_live_runs_by_worker(connection);
    if (!live_runs_read)
        return fail(std::move(live_runs_read.error()));
    auto& live_runs = *live_runs_read;
    auto delays = TRY(delays_by_worker(connection));
    WorkerIdBits either(live_runs.size() + delays.size());
    for (const auto& [id, run] : live_runs)
        either.add(id);
    for (const auto& [id, delay] : delays)
        either.add(id);
    auto statement = TRY(connection.prepare(store::k_worker_list_query));
    TRY(statement.bind_all(status));
    while (TRY(statement.step())) {
        records::Worker& worker = workers.emplace_back(TRY(store::read_worker_summary_row(statement.row())));
        if (!either.may_hold(worker.id))
            continue;
        if (auto run = live_runs.find(worker.id); run != live_runs.end())
            worker.current_run = std::move(run->second);
        if (auto delay = delays.find(worker.id); delay != delays.end())
            worker.schedule_delay = std::move(delay->second);
    }
    return workers;
}

Result<std::optional<records::Worker>> query_worker_summary(store::Database& connection,
                                                            std::string_view worker_id) {
    static const std::string sql = std::string(store::k_worker_summary_select).append("WHERE w.id=?1");
    return store::query_row(connection, sql, store::read_worker_summary_row, worker_id);
}

Result<std::vector<records::WorkerStep>> load_worker_steps(store::Database& connection,
                                                           std::string_view worker_id) {
    return store::select_worker_steps(connection, worker_id);
}

int64_t next_worker_step_position(store::Database& connection, std::string_view worker_id) {
    auto next = [&]() -> Result<int64_t> {
        auto statement =
            TRY(connection.prepare("SELECT COALESCE(MAX(position), -1) + 1 FROM worker_steps WHERE worker_id = ?1"));
        TRY(statement.bind_all(worker_id));
        if (!TRY(statement.step()))
            return 0;
        return statement.row().integer(0);
    }();
    return next.value_or(0);
}

Result<bool> worker_exists(store::Database& connection, std::string_view worker_id) {
    return store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM workers WHERE id=?1)", worker_id);
}

Result<bool> worker_name_exists(store::Database& connection, std::string_view name) {
    return store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM workers WHERE name=?1)", name);
}

Result<WorkerScheduleSettings> worker_schedule_settings(store::Database& connection, std::string_view worker_id) {
    auto statement = TRY(connection.prepare("SELECT schedule_type,schedule_config FROM workers WHERE id=?1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return fail("Query returned no rows");
    return WorkerScheduleSettings{TRY(statement.row().text(0)), TRY(statement.row().text(1))};
}

bool is_known_worker_status(std::string_view status) {
    return status == "draft" || status == "active" || status == "paused" || status == "failed" ||
           status == "running" || status == "needs_attention";
}

bool is_supported_schedule_type(std::string_view schedule_type) {
    return schedule_type == "manual" || schedule_type == "once" || schedule_type == "daily" ||
           schedule_type == "hourly" || schedule_type == "weekly" || schedule_type == "weekdays" ||
           schedule_type == "interval" || schedule_type == "recurrence";
}

}  // namespace tovik::workers
