/*
 * Starts a campaign run in three steps, each on its own connection: it reads the worker's next
 * scheduled time, hands a filled request to begin_live_run, then looks up the id of the run that
 * was stored. The time has to be read first because the request carries it.
 */
#include "runs/start/campaign_occurrence_run.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "runs/start/live_run_start.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"

namespace tovik::runs {

namespace {

// A null next_run_at becomes an empty optional, which the caller can tell apart from a missing
// row.
Result<std::optional<std::int64_t>> read_next_run_at(const store::Row& row) { return row.optional_integer(0); }

}  // namespace

Result<std::string> start_campaign_occurrence_run(const platform::shell::AppHandle& app, std::string_view worker_id,
                                                  std::string_view occurrence_id, std::string_view assignment_id,
                                                  const nlohmann::json& campaign_input,
                                                  std::optional<std::int64_t> planned_for) {
    std::optional<std::int64_t> next_run_at;
    {
        auto connection = TRY(store::open_database());
        auto read = store::query_row(connection, "SELECT next_run_at FROM workers WHERE id=?1", read_next_run_at,
                                     worker_id);
        // Only the outer optional is tested, so a worker with no scheduled run passes with an
        // empty time; a failed query and a missing worker give the same answer.
        if (!read || !*read)
            return fail("Task not found");
        next_run_at = **read;
    }
    LiveRunRequest request;
    request.worker_id = std::string(worker_id);
    request.trigger_type = "campaign";
    request.execution_mode = "campaign";
    request.scheduled_for = planned_for;
    request.campaign = CampaignRunContext{std::string(occurrence_id), std::string(assignment_id),
                                          json::to_text(campaign_input), next_run_at};
    {
        // The run engine's start is its own transaction; the worker's detail that a start
        // from a page answers with is not read.
        auto connection = TRY(store::open_database());
        // A refusal returns here, before the lookup could find an older run of the same pair.
        TRY(begin_live_run(connection, app, request));
    }

    // idx_worker_runs_campaign_occurrence holds the runs of the occurrence in this order.
    auto connection = TRY(store::open_database());
    // The same occurrence and assignment may have earlier runs, so the newest is taken.
    auto run_id = store::query_row(connection,
                                   "SELECT id FROM worker_runs WHERE campaign_occurrence_id=?1 AND "
                                   "campaign_assignment_id=?2 ORDER BY created_at DESC LIMIT 1",
                                   store::read_text_row, occurrence_id, assignment_id);
    if (!run_id || !*run_id)
        return fail("The Campaign Task started without a durable run record");
    return std::move(**run_id);
}

}  // namespace tovik::runs
