#include "workers/views/task_recovery.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/statement.h"

namespace tovik::workers {

namespace {

constexpr std::string_view k_no_run_message = "Open this task to review its next required action.";

// Every worker that failed or needs attention, with what its entry is made of: whether it
// gets the schedule check (a recurrence without a next start that needs attention), the
// message of its newest activity entry when that entry asks for a schedule review, and
// otherwise its newest run's id, error summary and failed step label (all null without a
// run). The newest entry is the first by created_at, then rowid, both descending; the
// newest run the first by started_at, then id, both descending.
//
// One statement for all of them, since Home may list hundreds of thousands of such tasks
// and a statement per task made up most of its cost. idx_workers_recovery holds exactly
// these workers with every column read of them, in id order, so the probes of
// idx_activity_events_worker and idx_worker_runs_newest (which also holds the three run
// columns, so no run row is read) walk those indexes forwards; SQLite would otherwise
// take a status index and read each worker's row. SQLite looks each joined row up by the
// value of its subquery before it tests the join's other terms, so the terms that decide
// whether a worker needs the lookup at all stand inside the subquery, which then ends
// before it reads an index: the newest entry is read only for a worker that gets the
// schedule check, and the newest run only where no review was found.
constexpr std::string_view k_recovery_facts_query = R"sql(
SELECT w.id AS worker_id,
       CASE WHEN w.status = 'needs_attention' AND w.next_run_at IS NULL AND w.schedule_type = 'recurrence'
            THEN 1 ELSE 0 END AS schedule_checked,
       e.message AS review, r.id AS run_id, r.error_summary, r.failed_step_label
  FROM workers w INDEXED BY idx_workers_recovery
  LEFT JOIN activity_events e
    ON e.rowid = (SELECT rowid FROM activity_events
                   WHERE worker_id = w.id
                     AND w.status = 'needs_attention' AND w.next_run_at IS NULL AND w.schedule_type = 'recurrence'
                   ORDER BY created_at DESC, rowid DESC LIMIT 1)
   AND e.event_type = 'schedule_needs_review'
  LEFT JOIN worker_runs r INDEXED BY idx_worker_runs_newest
    ON r.worker_id = w.id
   AND (r.started_at, r.id) = (SELECT started_at, id FROM worker_runs WHERE worker_id = w.id AND e.rowid IS NULL
                                ORDER BY started_at DESC, id DESC LIMIT 1)
 WHERE w.status IN ('failed','needs_attention'))sql";

// What a worker's newest run shows: its id, error summary and failed step label.
struct NewestRun {
    std::optional<std::string> id;  // none without a run
    std::optional<std::string> error_summary;
    std::optional<std::string> failed_step_label;
};

struct RecoveryFacts {
    std::string worker_id;
    bool schedule_checked = false;
    std::optional<std::string> review;  // the schedule review's message; the run is not read then
    NewestRun run;
    bool used = false;
};

// Whether a worker of the list gets an entry at all.
bool needs_entry(const records::Worker& worker) {
    return worker.status == "needs_attention" || worker.status == "failed";
}

// Whether a worker of the list gets the schedule check before its run review.
bool gets_schedule_check(const records::Worker& worker) {
    return worker.status == "needs_attention" && worker.schedule_type == "recurrence" && !worker.next_run_at;
}

records::TaskRecoveryEntry schedule_review(std::string worker_id, std::string message) {
    return {.kind = "schedule", .message = std::move(message), .worker_id = std::move(worker_id)};
}

records::TaskRecoveryEntry run_review(std::string worker_id, NewestRun run) {
    records::TaskRecoveryEntry entry;
    entry.message = run.error_summary ? std::move(*run.error_summary) : std::string(k_no_run_message);
    entry.run_id.emplace(std::move(run.id));
    entry.step.emplace(std::move(run.failed_step_label));
    entry.worker_id = std::move(worker_id);
    return entry;
}

// `expected` is how many rows the list leads one to expect, so that a long list of facts
// is not moved into each larger buffer as it grows.
Result<std::vector<RecoveryFacts>> read_recovery_facts(store::Database& connection, std::size_t expected) {
    std::vector<RecoveryFacts> facts;
    facts.reserve(expected);
    auto statement = TRY(connection.prepare(k_recovery_facts_query));
    while (TRY(statement.step())) {
        const store::Row row = statement.row();
        RecoveryFacts& fact = facts.emplace_back();
        fact.worker_id = TRY(row.text(0));
        fact.schedule_checked = TRY(row.boolean(1));
        fact.review = TRY(row.optional_text(2));
        fact.run.id = TRY(row.optional_text(3));
        fact.run.error_summary = TRY(row.optional_text(4));
        fact.run.failed_step_label = TRY(row.optional_text(5));
    }
    return facts;
}

// The facts by worker id: an open-addressing table of positions in the facts, whose slots
// (a few megabytes for hundreds of thousands of workers) stay in the processor's caches,
// where the buckets and nodes of a std::unordered_map lie apart in memory and cost a
// cache miss or two each on a list of a million workers.
class FactsByWorker {
public:
    explicit FactsByWorker(std::vector<RecoveryFacts>& facts)
        : m_facts(facts), m_mask(std::bit_ceil(std::max<std::size_t>(facts.size() * 2, 16)) - 1),
          m_slots(m_mask + 1) {
        for (std::size_t i = 0; i < facts.size(); ++i) {
            const std::size_t hash = std::hash<std::string_view>{}(facts[i].worker_id);
            std::size_t at = hash & m_mask;
            while (m_slots[at].position)
                at = (at + 1) & m_mask;
            m_slots[at] = {hash, i + 1};
        }
    }

    // The facts of the worker, or null when the statement gave none.
    RecoveryFacts* find(std::string_view worker_id) const {
        const std::size_t hash = std::hash<std::string_view>{}(worker_id);
        for (std::size_t at = hash & m_mask; m_slots[at].position; at = (at + 1) & m_mask) {
            if (m_slots[at].hash != hash)
                continue;
            RecoveryFacts& fact = m_facts[m_slots[at].position - 1];
            if (fact.worker_id == worker_id)
                return &fact;
        }
        return nullptr;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        std::size_t position = 0;  // in the facts, from 1; 0 for an empty slot
    };

    std::vector<RecoveryFacts>& m_facts;
    std::size_t m_mask;
    std::vector<Slot> m_slots;
};

// The reads of one worker's entry, for a worker whose facts the grouped statement did not
// give as the list needs them. Each statement is prepared at its first use.
class SingleWorkerReads {
public:
    explicit SingleWorkerReads(store::Database& connection) : m_connection(connection) {}

    // The message of the worker's newest activity entry when that entry asks for a
    // schedule review; none when it is of another kind or there is none.
    Result<std::optional<std::string>> pending_schedule_review(std::string_view worker_id) {
        store::Statement& statement = TRY(prepared(
            m_newest_event, "SELECT event_type, message FROM activity_events WHERE worker_id=?1 "
                            "ORDER BY created_at DESC, rowid DESC LIMIT 1"));
        TRY(statement.bind_all(worker_id));
        if (!TRY(statement.step()) || TRY(statement.row().text(0)) != "schedule_needs_review")
            return std::optional<std::string>{};
        return std::optional<std::string>(TRY(statement.row().text(1)));
    }

    Result<NewestRun> newest_run(std::string_view worker_id) {
        store::Statement& statement = TRY(prepared(
            m_newest_run, "SELECT id, error_summary, failed_step_label FROM worker_runs WHERE worker_id=?1 "
                          "ORDER BY started_at DESC, id DESC LIMIT 1"));
        TRY(statement.bind_all(worker_id));
        NewestRun run;
        if (TRY(statement.step())) {
            const store::Row row = statement.row();
            run.id = TRY(row.text(0));
            run.error_summary = TRY(row.optional_text(1));
            run.failed_step_label = TRY(row.optional_text(2));
        }
        return run;
    }

private:
    Result<std::reference_wrapper<store::Statement>> prepared(std::optional<store::Statement>& slot,
                                                              std::string_view sql) {
        if (slot)
            slot->reset();
        else
            slot = TRY(m_connection.prepare(sql));
        return std::ref(*slot);
    }

    store::Database& m_connection;
    std::optional<store::Statement> m_newest_event;
    std::optional<store::Statement> m_newest_run;
};

Result<records::TaskRecoveryEntry> read_entry_alone(SingleWorkerReads& reads, const records::Worker& worker) {
    if (gets_schedule_check(worker))
        if (auto message = TRY(reads.pending_schedule_review(worker.id)))
            return schedule_review(worker.id, std::move(*message));
    return run_review(worker.id, TRY(reads.newest_run(worker.id)));
}

}  // namespace

Result<std::vector<records::TaskRecoveryEntry>> collect_task_recovery_entries(
    store::Database& connection, const std::vector<records::Worker>& workers) {
    const auto needing = static_cast<std::size_t>(std::count_if(workers.begin(), workers.end(), needs_entry));
    std::vector<RecoveryFacts> facts = TRY(read_recovery_facts(connection, needing));
    const FactsByWorker facts_by_worker(facts);

    std::vector<records::TaskRecoveryEntry> entries;
    entries.reserve(needing);
    SingleWorkerReads reads(connection);
    for (const records::Worker& worker : workers) {
        if (!needs_entry(worker))
            continue;
        const bool schedule_check = gets_schedule_check(worker);
        RecoveryFacts* fact = facts_by_worker.find(worker.id);
        // The store's row must ask for the reads that the list's row asks for.
        if (!fact || fact->used || fact->schedule_checked != schedule_check) {
            entries.push_back(TRY(read_entry_alone(reads, worker)));
            continue;
        }
        fact->used = true;
        if (fact->review)
            entries.push_back(schedule_review(worker.id, std::move(*fact->review)));
        else
            entries.push_back(run_review(worker.id, std::move(fact->run)));
    }
    return entries;
}

}  // namespace tovik::workers
