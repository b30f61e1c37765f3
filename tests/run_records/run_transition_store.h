#pragma once
// The run transitions' tests' store: an upgraded database holding one run of worker "w1"
// in a status the test chooses, with every column a transition may write filled in, and
// its row read back in one line.

#include <string>
#include <string_view>

#include "store/carriers/run_carriers.h"
#include "store/upgraded_database.h"

namespace tovik::run_records::testing {

// `line` with its "{from}" replaced by `from`: the expected line of a row a transition moved
// while keeping the status it moved from.
inline std::string with_from(std::string line, std::string_view from) {
    if (auto at = line.find("{from}"); at != std::string::npos)
        line.replace(at, 6, from);
    return line;
}

class RunTransitionStore : public tovik::testing::UpgradedDatabaseTest {
protected:
    RunTransitionStore() {
        sql("INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) "
            "VALUES ('w1', 'Watcher', 'Finds things', 'running', 'manual', '{}', 1, 1)");
        sql("INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, is_enabled, "
            "created_at, updated_at) VALUES ('ws', 'w1', 0, 'open_page', 'Step label', '{}', 1, 1, 1)");
    }

    // Run "r1" in `status`, ended at 500 with a summary, a failed step, a resume time of 700
    // and another process as its carrier, with step run "sr" (label "Snapshot label") and
    // "sr2" (no label of its own) of worker step "ws". Replaces the run of an earlier call.
    void put_run(std::string_view status) {
        sql("DELETE FROM worker_runs");
        sql("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, "
            "completed_at, error_summary, failed_step_label, resume_at, carrier_id, created_at) VALUES "
            "('r1', 'w1', ?1, 100, 'manual', 'live', 500, 'Earlier', 'Earlier step', 700, 'old-carrier', 100)",
            status);
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "label_snapshot) VALUES ('sr', 'r1', 'ws', 0, 'running', 1, 'Snapshot label'), "
            "('sr2', 'r1', 'ws', 1, 'queued', 0, NULL)");
    }

    // "status|completed_at|error_summary|failed_step_label|resume_at|carrier" of run "r1",
    // NULL as "-" and this process's carrier as "this".
    std::string run_line() {
        const std::string carrier = MUST(store::this_process_carrier(db));
        auto statement = MUST(db.prepare(
            "SELECT status||'|'||COALESCE(completed_at,'-')||'|'||COALESCE(error_summary,'-')||'|'||"
            "COALESCE(failed_step_label,'-')||'|'||COALESCE(resume_at,'-')||'|'||"
            "CASE WHEN carrier_id=?1 THEN 'this' ELSE COALESCE(carrier_id,'-') END FROM worker_runs WHERE id='r1'"));
        MUST(statement.bind_all(carrier));
        if (!MUST(statement.step()))
            return "no run";
        return MUST(statement.row().text(0));
    }
};

}  // namespace tovik::run_records::testing
