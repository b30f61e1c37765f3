/*
 * Carries campaign programs from due schedule slots to started worker runs, with the store holding
 * what one pass leaves for the next. A pass syncs statuses, refreshes lagging slot schedules,
 * advances the due slots, syncs again and then dispatches the open occurrences, oldest first. Task
 * run rows are where the steps meet: dispatch claims a planned row as running, starts the run with
 * no transaction open and then records the worker run id. The sync follows that id to copy the
 * run's state back, so linking has to come before copying.
 */
#include "campaigns/campaign_tick.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_tables.h"
#include "campaigns/campaign_definition.h"
#include "campaigns/occurrence_planning.h"
#include "campaigns/slot_schedules.h"
#include "json/parse.h"
#include "runs/start/campaign_occurrence_run.h"
#include "store/carriers/run_carriers.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"

namespace tovik::campaigns {

namespace {

using nlohmann::json;

// Spliced into SQL text as it stands, parentheses included. Other statements here write the same
// three statuses out, so a new open status has to be added to each of them, or occurrences would
// be listed by one query and passed over by another.
constexpr const char* k_open_statuses = "('planned','running','waiting_for_approval')";

// Next status of every task run of an open occurrence from the worker run it names, in
// one statement; only rows whose status changes are written.
constexpr const char* k_copy_worker_run_states =
    "WITH observed AS (SELECT t.occurrence_id,t.assignment_id,r.error_summary,CASE "
    "WHEN r.status='completed' AND EXISTS(SELECT 1 FROM worker_step_runs s WHERE s.worker_run_id=r.id AND "
    "s.status='approval_required') THEN 'waiting_for_approval' "
    "WHEN r.status IN ('paused','approval_required') THEN 'waiting_for_approval' "
    "WHEN r.status IN ('completed','failed','cancelled') THEN r.status ELSE 'running' END AS next_status "
    "FROM campaign_occurrences o JOIN campaign_occurrence_task_runs t ON t.occurrence_id=o.id "
    "JOIN worker_runs r ON r.id=t.worker_run_id WHERE o.status IN ('planned','running','waiting_for_approval')) "
    "UPDATE campaign_occurrence_task_runs SET status=observed.next_status,"
    "error_message=CASE WHEN observed.next_status IN ('failed','cancelled') THEN observed.error_summary END,"
    "completed_at=CASE WHEN observed.next_status IN ('completed','failed','cancelled') "
    "THEN COALESCE(campaign_occurrence_task_runs.completed_at,?1) END,updated_at=?1 FROM observed "
    "WHERE campaign_occurrence_task_runs.occurrence_id=observed.occurrence_id AND "
    "campaign_occurrence_task_runs.assignment_id=observed.assignment_id AND "
    "campaign_occurrence_task_runs.status<>observed.next_status";

// Tally of one occurrence's task runs. `ended_badly` joins failed, cancelled and blocked; a status
// outside the known seven is counted in `all` alone, which is how occurrence_status can notice it.
struct StatusCounts {
    std::int64_t all = 0, planned = 0, running = 0, waiting = 0, ended_badly = 0, completed = 0;
};

// Read by position, in the order of the SELECT in sync_campaign_occurrence_status. Every column is
// an integer, so a reordered SELECT would swap counts without any error.
Result<StatusCounts> read_counts(const store::Row& row) {
    return StatusCounts{TRY(row.integer(0)), TRY(row.integer(1)), TRY(row.integer(2)),
                        TRY(row.integer(3)), TRY(row.integer(4)), TRY(row.integer(5))};
}

// The order of the tests is the rule: open work outranks ended work. With one task run completed,
// one failed and one planned the answer is "running"; once the planned one completes as well, the
// failure decides and the answer is "failed".
Result<std::string> occurrence_status(const StatusCounts& counts) {
    if (counts.running > 0)
        return std::string("running");
    if (counts.waiting > 0)
        return std::string("waiting_for_approval");
    // Planned work alone also reads as running, so a new occurrence with task runs leaves
    // 'planned' at its first sync, even before any of them starts.
    if (counts.planned > 0)
        return std::string("running");
    // The test for `all` above zero keeps an occurrence without task runs from passing as
    // completed, since 0 equals 0. It falls to the next test and fails instead.
    if (counts.all > 0 && counts.completed == counts.all)
        return std::string("completed");
    if (counts.all == 0 || counts.ended_badly > 0)
        return std::string("failed");
    // Reached when nothing is open or ended badly and yet not everything completed, for example
    // `all` 3 and `completed` 2 with the other counts 0: the third row has a status that none of
    // the sums knows.
    return fail("Unrecognized campaign assignment status");
}

// The ids are collected into a vector before the caller goes on, so the caller can update the same
// table while it loops over them. The order matters to dispatch, where older occurrences start
// first; the sync does without the sort.
Result<std::vector<std::string>> open_occurrence_ids(store::Database& connection, bool in_dispatch_order) {
    auto query = TRY(connection.prepare(std::string("SELECT id FROM campaign_occurrences WHERE status IN ") +
                                        k_open_statuses + (in_dispatch_order ? " ORDER BY created_at,id" : "")));
    return store::list_rows(query, store::read_text_row);
}

// Copied out of the store so that the reading connection can close before any slot is planned.
// `definition` belongs to the version the schedule row names, which need not be the version active
// by the time the slot is advanced.
struct DueSlot {
    std::string campaign_id;
    std::string version_id;
    std::string slot_id;
    std::int64_t due = 0;
    std::string definition;
};

// The due time is read as a plain integer because the query leaves out rows whose `next_run_at` is
// NULL.
Result<DueSlot> read_due_slot(const store::Row& row) {
    return DueSlot{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.integer(3)), TRY(row.text(4))};
}

// What a start needs, taken inside the claim. `worker_id` is empty once the worker has been
// deleted, because the foreign key sets it to NULL, and `scheduled_for` is empty for an occurrence
// that has no planned time.
struct PlannedTaskRun {
    std::optional<std::string> worker_id;
    std::string depends_on;
    std::string input_snapshot;
    std::optional<std::int64_t> scheduled_for;
};

Result<PlannedTaskRun> read_planned_task_run(const store::Row& row) {
    return PlannedTaskRun{TRY(row.optional_text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.optional_integer(3))};
}

// `pending` leaves the task run planned for a later pass, while `failed` and `unreadable` block it
// for good.
enum class Dependencies { met, pending, failed, unreadable };

// Looks up each named assignment within the same occurrence. A failed dependency outweighs a
// pending one: for ["a","b"] with a running and b failed the answer is `failed`. An empty array is
// `met`.
Result<Dependencies> check_dependencies(store::Database& connection, std::string_view occurrence_id,
                                        const json& depends_on) {
    if (!depends_on.is_array())
        return Dependencies::unreadable;
    // The whole list is checked before any status is read, so a malformed entry gives `unreadable`
    // whatever state the other dependencies are in.
    for (const json& entry : depends_on)
        if (!entry.is_string())
            return Dependencies::unreadable;
    bool pending = false;
    for (const json& entry : depends_on) {
        auto status = TRY(store::query_row(connection,
                                           "SELECT status FROM campaign_occurrence_task_runs WHERE occurrence_id=?1 "
                                           "AND assignment_id=?2",
                                           store::read_text_row, occurrence_id, entry.get<std::string>()));
        if (status == "completed")
            continue;
        if (status == "planned" || status == "running" || status == "waiting_for_approval") {
            // Only noted, without leaving the loop, because a later entry may have failed and that
            // has to win.
            pending = true;
            continue;
        }
        // Also reached when no row matches: the empty optional equals none of the strings above,
        // so a dependency on an unknown assignment counts as failed rather than being waited for
        // forever. As 'blocked' lands here too, a failure spreads down a chain: a fails, b is
        // blocked, then c.
        return Dependencies::failed;
    }
    return pending ? Dependencies::pending : Dependencies::met;
}

// Claims, checks and starts one planned task run. True when its worker run started.
Result<bool> dispatch_task_run(store::Database& connection, const platform::shell::AppHandle& app,
                               std::string_view occurrence_id, const std::string& assignment_id,
                               const CampaignRunStarter& start, std::int64_t now) {
    // Declared outside the block because the start below uses both after the claim has been
    // committed.
    PlannedTaskRun task_run;
    json input;
    {
        // Immediate, so the write lock is held before the row is read. Two passes that listed the
        // same task run take turns here, and the second no longer finds it planned.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        // Repeats the planned test of the caller's list, which was read earlier and may be stale,
        // and also requires that no worker run is linked and the occurrence is still open.
        auto row = TRY(store::query_row(connection,
                                        "SELECT a.worker_id,a.depends_on_json,a.input_snapshot_json,o.scheduled_for "
                                        "FROM campaign_occurrence_task_runs a JOIN campaign_occurrences o ON "
                                        "o.id=a.occurrence_id WHERE a.occurrence_id=?1 AND a.assignment_id=?2 AND "
                                        "a.status='planned' AND a.worker_run_id IS NULL AND o.status IN "
                                        "('planned','running','waiting_for_approval')",
                                        read_planned_task_run, occurrence_id, assignment_id));
        if (!row)
            return false;
        task_run = std::move(*row);
        const json depends_on = tovik::json::parse_or_discarded(task_run.depends_on);
        const Dependencies dependencies = TRY(check_dependencies(connection, occurrence_id, depends_on));
        input = tovik::json::parse_or_discarded(task_run.input_snapshot);
        // The first matching reason is the one stored. A deleted worker or unreadable settings
        // block the task run at once, even while its dependencies are still pending, because
        // waiting could not help it.
        const char* blocked = !task_run.worker_id                         ? "The assigned Task is no longer available"
                              : !input.is_object()                        ? "The saved assignment settings could not be read"
                              : dependencies == Dependencies::unreadable ? "The saved Task dependencies could not be read"
                              : dependencies == Dependencies::failed     ? "A required earlier Task did not complete"
                                                                          : nullptr;
        if (blocked) {
            TRY(store::execute(connection,
                               "UPDATE campaign_occurrence_task_runs SET status='blocked',error_message=?3,"
                               "completed_at=?4,updated_at=?4 WHERE occurrence_id=?1 AND assignment_id=?2",
                               occurrence_id, assignment_id, blocked, now));
            // The refusal is committed even though nothing starts. The sync that closes the
            // dispatch then counts the row as ended badly.
            TRY(transaction.commit());
            return false;
        }
        // Nothing has been written at this point, so the row stays planned and a later dispatch
        // checks it again.
        if (dependencies == Dependencies::pending)
            return false;
        // This is the claim: the row becomes running while `worker_run_id` is still NULL, and the
        // commit makes that visible before the slow start begins. Clearing `error_message` drops
        // the note left by an earlier busy refusal.
        TRY(store::execute(connection,
                           "UPDATE campaign_occurrence_task_runs SET status='running',error_message=NULL,updated_at=?3,"
                           "carrier_id=?4 WHERE occurrence_id=?1 AND assignment_id=?2",
                           occurrence_id, assignment_id, now, TRY(store::this_process_carrier(connection))));
        TRY(transaction.commit());
    }

    // No transaction is held while the task starts: a live run takes its own.
    auto started = start(app, *task_run.worker_id, occurrence_id, assignment_id, input, task_run.scheduled_for);
    if (started) {
        auto linking = TRY(open_campaign_database());
        // If this write is not reached or fails, the row stays running without a link, and
        // link_campaign_task_runs can still find the run by its occurrence, assignment and worker.
        TRY(store::execute(linking,
                           "UPDATE campaign_occurrence_task_runs SET worker_run_id=?3,updated_at=?4 WHERE "
                           "occurrence_id=?1 AND assignment_id=?2",
                           occurrence_id, assignment_id, *started, now));
        return true;
    }
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // A run that was created before the start failed keeps its task run from being failed.
    TRY(link_campaign_task_runs(connection, now));
    // A Task or website session that another live run holds is busy, not failed, and so is a
    // browser Task met by a process that shows no website pane: the task run waits for a
    // later pass (the window's).
    const Error& error = started.error();
    const bool busy = error.is(ErrorKind::in_use) || error.is(ErrorKind::no_pane);
    // The last two conditions spare a row that the linking step has just given a worker run. For a
    // busy start the row returns to 'planned' with the refusal as its message, and the CASE
    // without ELSE leaves `completed_at` NULL.
    TRY(store::execute(connection,
                       "UPDATE campaign_occurrence_task_runs SET status=?3,error_message=?4,completed_at=CASE WHEN "
                       "?3='failed' THEN ?5 END,updated_at=?5 WHERE occurrence_id=?1 AND assignment_id=?2 AND "
                       "worker_run_id IS NULL AND status='running'",
                       occurrence_id, assignment_id, busy ? "planned" : "failed", error, now));
    TRY(transaction.commit());
    return false;
}

}  // namespace

CampaignRunStarter program_campaign_run_starter() {
    return [](const platform::shell::AppHandle& app, std::string_view worker_id, std::string_view occurrence_id,
              std::string_view assignment_id, const json& input, std::optional<std::int64_t> planned_for) {
        return runs::start_campaign_occurrence_run(app, worker_id, occurrence_id, assignment_id, input, planned_for);
    };
}

// The EXISTS test repeats the subquery so that rows without a matching run are not touched;
// otherwise they would all get a new `updated_at` and a NULL link. A task run whose worker was
// deleted matches nothing, since NULL equals no id. Should several runs match, LIMIT 1 takes one
// in no set order.
Result<> link_campaign_task_runs(store::Database& connection, std::int64_t now) {
    return store::execute(
        connection,
        "UPDATE campaign_occurrence_task_runs SET worker_run_id=(SELECT r.id FROM worker_runs r WHERE "
        "r.campaign_occurrence_id=campaign_occurrence_task_runs.occurrence_id AND "
        "r.campaign_assignment_id=campaign_occurrence_task_runs.assignment_id AND "
        "r.worker_id=campaign_occurrence_task_runs.worker_id LIMIT 1),updated_at=?1 WHERE worker_run_id IS NULL AND "
        "status IN ('planned','running','waiting_for_approval') AND EXISTS(SELECT 1 FROM worker_runs r WHERE "
        "r.campaign_occurrence_id=campaign_occurrence_task_runs.occurrence_id AND "
        "r.campaign_assignment_id=campaign_occurrence_task_runs.assignment_id AND "
        "r.worker_id=campaign_occurrence_task_runs.worker_id)",
        now);
}

// Three steps that depend on their order: link runs, copy their states, then count. An occurrence
// that has reached completed or failed is no longer listed here, so later changes to its worker
// runs do not reopen it.
Result<> sync_campaign_occurrence_status(store::Database& connection, std::int64_t now) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(link_campaign_task_runs(connection, now));
    TRY(store::execute(connection, k_copy_worker_run_states, now));
    for (const auto& id : TRY(open_occurrence_ids(connection, false))) {
        // Each comparison yields 0 or 1, so SUM counts the matches. Over no rows SUM gives NULL,
        // which COALESCE turns into the 0 that read_counts needs.
        auto counts = TRY(store::query_row(
            connection,
            "SELECT COUNT(*),COALESCE(SUM(status='planned'),0),COALESCE(SUM(status='running'),0),"
            "COALESCE(SUM(status='waiting_for_approval'),0),COALESCE(SUM(status IN ('failed','cancelled','blocked')),0),"
            "COALESCE(SUM(status='completed'),0) FROM campaign_occurrence_task_runs WHERE occurrence_id=?1",
            read_counts, id));
        const std::string status = TRY(occurrence_status(counts.value_or(StatusCounts{})));
        // The `status<>?2` test keeps `updated_at` unchanged for an occurrence whose status stays
        // the same.
        TRY(store::execute(connection,
                           "UPDATE campaign_occurrences SET status=?2,updated_at=?3 WHERE id=?1 AND status<>?2", id,
                           status, now));
    }
    return transaction.commit();
}

// Works through one snapshot of the planned task runs. A started run is recorded as running, not
// completed, so if b depends on a, a starts in this call and b normally stays planned until a sync
// has seen a complete.
Result<std::int64_t> dispatch_campaign_occurrence(const platform::shell::AppHandle& app,
                                                  std::string_view occurrence_id, const CampaignRunStarter& start,
                                                  std::int64_t now) {
    std::int64_t started = 0;
    {
        auto connection = TRY(open_campaign_database());
        auto query = TRY(connection.prepare("SELECT assignment_id FROM campaign_occurrence_task_runs WHERE "
                                            "occurrence_id=?1 AND status='planned' ORDER BY created_at,assignment_id"));
        TRY(query.bind_all(occurrence_id));
        const auto planned = TRY(store::list_rows(query, store::read_text_row));
        // A refused start is not an error here: it gives false and the loop goes on. A store error
        // does end the call, leaving the remaining task runs planned and skipping the closing
        // sync.
        for (const auto& assignment_id : planned)
            if (TRY(dispatch_task_run(connection, app, occurrence_id, assignment_id, start, now)))
                ++started;
    }
    // Syncs so that the outcome shows at once: if every task run was just blocked, the occurrence
    // becomes failed now instead of at the next pass. It covers all open occurrences, not just
    // this one.
    auto connection = TRY(open_campaign_database());
    TRY(sync_campaign_occurrence_status(connection, now));
    return started;
}

Result<std::int64_t> run_campaign_tick(const platform::shell::AppHandle& app, std::int64_t now,
                                       const CampaignRunStarter& start) {
    std::vector<DueSlot> due;
    {
        auto connection = TRY(open_campaign_database());
        TRY(sync_campaign_occurrence_status(connection, now));
        // Saves and status changes refresh a program's slots in their own transactions and
        // stamp the program with the version its rows follow, so only the active programs
        // whose stamp differs from their active version need it here: a pass over
        // thousands of idle programs reads none of them.
        for (const auto& id : TRY(programs_behind_their_slot_schedules(connection))) {
            // One transaction for each program, so programs already refreshed keep their new
            // schedules if a later one fails and ends the pass.
            auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
            TRY(refresh_campaign_slot_schedules(connection, id, now));
            TRY(transaction.commit());
        }
        // CROSS JOIN keeps the slot rows outermost (SQLite never reorders it), so the read
        // walks idx_campaign_slot_due in due order and stops after eight. With a plain join
        // the planner starts from the status index instead, reading every active program
        // and sorting all their slots to keep eight.
        auto due_query = TRY(connection.prepare(
            "SELECT s.campaign_id,s.campaign_version_id,s.slot_id,s.next_run_at,v.definition_json FROM "
            "campaign_slot_schedule_state s CROSS JOIN campaign_programs c ON c.id=s.campaign_id CROSS JOIN "
            "campaign_program_versions v ON v.id=s.campaign_version_id WHERE c.status='active' AND s.next_run_at IS "
            "NOT NULL AND s.next_run_at<=?1 ORDER BY s.next_run_at LIMIT ?2"));
        // With eleven slots due, the eight with the earliest `next_run_at` are read now; the other
        // three keep their due time for a later pass.
        TRY(due_query.bind_all(now, k_campaign_slots_per_tick));
        due = TRY(store::list_rows(due_query, read_due_slot));
    }
    for (const auto& slot_row : due) {
        const json definition = tovik::json::parse_json_or_empty_object(slot_row.definition);
        auto slot = find_campaign_slot(definition, slot_row.slot_id);
        if (!slot)
            continue;
        // The `contains` test is needed because `definition` is const, and nlohmann's const
        // operator[] requires the key to exist. Absent shared decisions are passed on as JSON
        // null.
        const json shared = definition.is_object() && definition.contains("sharedDecisions")
                                ? definition["sharedDecisions"]
                                : json(nullptr);
        auto connection = TRY(open_campaign_database());
        // The version and due time were read over a connection that has since closed, so another
        // process may have changed the schedule row in the meantime.
        TRY(advance_campaign_slot_schedule(connection, slot_row.campaign_id, slot_row.version_id, *slot, shared,
                                           slot_row.due, now));
    }
    std::vector<std::string> open;
    {
        auto connection = TRY(open_campaign_database());
        // A second sync, after planning, so that the list below holds the new occurrences and
        // leaves out those that have just ended.
        TRY(sync_campaign_occurrence_status(connection, now));
        open = TRY(open_occurrence_ids(connection, true));
    }
    std::int64_t started = 0;
    // An error ends the pass here, but worker runs started for earlier occurrences keep going and
    // stay recorded in their task runs.
    for (const auto& id : open)
        started += TRY(dispatch_campaign_occurrence(app, id, start, now));
    return started;
}

}  // namespace tovik::campaigns
