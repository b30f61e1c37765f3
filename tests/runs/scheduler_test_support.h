#pragma once
// The scheduler tests' stand-in for the run engine: it starts a scheduled run the way the
// engine does (the still-due check, the run row, the schedule kept on the run, the worker
// running, all in one immediate transaction), refuses the workers it is told to, and ends
// runs at a time the test chooses. With it, ticks run on a clock the test owns.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/application.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "run_test_support.h"
#include "runs/scheduler/run_schedule_resume.h"
#include "runs/scheduler/scheduler_tick.h"
#include "scheduled_run_rows.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs::testing {

struct RecordedStart {
    std::string worker_id;
    std::int64_t scheduled_for = 0;
    std::int64_t started_at = 0;
};

class FakeRunEngine {
public:
    // Refusals by worker id; a worker listed here is refused with its error at every start
    // (an empty sentence declines the start without a message).
    std::map<std::string, Error> refusals;
    std::vector<RecordedStart> starts;

    // Starts on the tick's connection, as the program's run engine does.
    Result<RunStartAnswer> start(store::Database& connection, std::string_view worker_id, std::int64_t scheduled_for,
                                 std::int64_t now) {
        if (auto refused = refusals.find(std::string(worker_id)); refused != refusals.end()) {
            if (refused->second.empty())
                return RunStartAnswer::declined;
            return fail(refused->second);
        }
        auto run_id = TRY(insert_scheduled_run(connection, worker_id, scheduled_for, now));
        starts.push_back({std::string(worker_id), scheduled_for, now});
        m_running.push_back({run_id, now});
        return RunStartAnswer::started;
    }

    // Completes at `now` every run started at or before `started_by` (all by default),
    // giving each worker its schedule back.
    void finish_runs(std::int64_t now, std::int64_t started_by = std::numeric_limits<std::int64_t>::max()) {
        auto finished = std::partition(m_running.begin(), m_running.end(),
                                       [&](const Running& run) { return run.started_at > started_by; });
        if (finished == m_running.end())
            return;
        auto& connection = *MUST(this->connection());
        auto transaction = MUST(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        auto update = MUST(connection.prepare(
            "UPDATE worker_runs SET status='completed', completed_at=?2 WHERE id=?1 AND status='running'"));
        for (auto run = finished; run != m_running.end(); ++run) {
            update.reset();
            MUST(update.bind_all(run->id, now));
            MUST(update.run());
            MUST(restore_worker_schedule_after_run(connection, run->id, now, LastRun::record));
        }
        MUST(transaction.commit());
        m_running.erase(finished, m_running.end());
    }

    // When the earliest run still going was started; none when no run is.
    std::optional<std::int64_t> earliest_running_start() const {
        std::optional<std::int64_t> earliest;
        for (const auto& run : m_running)
            earliest = earliest ? std::min(*earliest, run.started_at) : run.started_at;
        return earliest;
    }

private:
    // The engine ends runs on one connection of its own, so that a week of ends does not
    // pay for a new connection each.
    Result<store::Database*> connection() {
        if (!m_connection)
            m_connection = TRY(store::open_database());
        return &*m_connection;
    }

    std::optional<store::Database> m_connection;

    struct Running {
        std::string id;
        std::int64_t started_at = 0;
    };
    std::vector<Running> m_running;
};

// The store, a headless application whose events a test reads, and ticks driven through
// the fake engine with a captured log.
class SchedulerStore : public RunStore {
protected:
    SchedulerStore() {
        auto headless = std::make_unique<platform::shell::headless::HeadlessShell>();
        shell = headless.get();
        auto built = platform::shell::ApplicationBuilder(std::move(headless))
                         .key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
                         .link_opener(std::make_unique<platform::shell::headless::RecordingLinkOpener>())
                         .clipboard(std::make_unique<platform::shell::headless::MemoryClipboard>())
                         .build();
        application.emplace(MUST(std::move(built)));
        app = application->handle();
        passes.resume_waiting_runs = [](store::Database&, const platform::shell::AppHandle&,
                                        std::int64_t) -> Result<std::int64_t> { return 0; };
        passes.start_run = [this](store::Database& connection, const platform::shell::AppHandle&,
                                  std::string_view worker_id, std::int64_t scheduled_for,
                                  std::int64_t now) { return engine.start(connection, worker_id, scheduled_for, now); };
        passes.publication_pass = [](const platform::shell::AppHandle&, std::int64_t) -> Result<std::int64_t> {
            return 0;
        };
        passes.campaign_pass = passes.publication_pass;
        passes.log = [this](std::string_view line) { log.emplace_back(line); };
    }

    Result<std::int64_t> tick(std::int64_t now) { return run_scheduler_tick(app, now, passes); }

    // Waits for the background drive of the latest run to end: the run reached an end
    // state and the drive published it twice (where the run ended, and as its last act).
    std::string settled_run() {
        for (int i = 0; i < 500; ++i) {
            std::string status = text("SELECT status FROM worker_runs ORDER BY started_at DESC, id DESC LIMIT 1");
            if (status == "completed" || status == "failed") {
                // The tick's own application, or the dispatcher's for a command.
                auto sent = std::ranges::count_if(events("focused-run-state"),
                                                  [&](const nlohmann::json& state) { return state["status"] == status; });
                for (const auto& event : shell->events())
                    if (event.name == "focused-run-state" &&
                        nlohmann::json::parse(event.payload)["status"] == status)
                        ++sent;
                if (sent >= 2)
                    return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "still " + text("SELECT status FROM worker_runs ORDER BY started_at DESC, id DESC LIMIT 1");
    }

    // The payloads of "worker-schedule-updated" so far, as compact JSON text.
    std::vector<std::string> schedule_updates() const {
        std::vector<std::string> payloads;
        for (const auto& event : shell->events())
            if (event.name == "worker-schedule-updated")
                payloads.push_back(event.payload);
        return payloads;
    }

    platform::shell::headless::HeadlessShell* shell = nullptr;
    std::optional<platform::shell::Application> application;
    platform::shell::AppHandle app;
    FakeRunEngine engine;
    SchedulerPasses passes;
    std::vector<std::string> log;
};

}  // namespace tovik::runs::testing
