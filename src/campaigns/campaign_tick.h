#pragma once
// The scheduler's pass over campaign programs: slot schedules kept in line with each
// active program, due slots planned (at most 8 a pass, the longest due first), task runs
// and occurrences brought up to date with their worker runs, and the planned task runs
// started. Also the two steps that keep campaign statuses true to the run engine, which
// dispatch, running a campaign now and the start-up reset use as well.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/shell/app_handle.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::campaigns {

// Starts the worker's live run for one task run and answers the run's id; the program's
// is runs::start_campaign_occurrence_run, tests give their own. A refusal of kind
// ErrorKind::in_use (a live run holds the Task or its website session) leaves the task
// run planned for a later pass; any other failure fails it.
using CampaignRunStarter = std::function<Result<std::string>(
    const platform::shell::AppHandle& app, std::string_view worker_id, std::string_view occurrence_id,
    std::string_view assignment_id, const nlohmann::json& input, std::optional<std::int64_t> planned_for)>;

// The program's starter.
CampaignRunStarter program_campaign_run_starter();

// At most this many due slots are planned by one pass.
inline constexpr int k_campaign_slots_per_tick = 8;

// Records on task runs without one the worker run the run engine stamped with their
// occurrence, assignment and worker. Inside the caller's transaction.
Result<> link_campaign_task_runs(store::Database& connection, std::int64_t now);

// Copies worker run states into the task runs of open occurrences and derives each open
// occurrence's status, in one immediate transaction. A task run status outside the known
// seven fails with "Unrecognized campaign assignment status" and changes nothing.
Result<> sync_campaign_occurrence_status(store::Database& connection, std::int64_t now);

// Starts the planned task runs of one occurrence whose dependencies completed, each claimed
// in its own immediate transaction so that only one pass starts it; blocks those that can
// never start. Answers how many worker runs it started. Opens its own connections; blocks
// for each start, so call it from the scheduler thread or the blocking pool.
Result<std::int64_t> dispatch_campaign_occurrence(const platform::shell::AppHandle& app,
                                                  std::string_view occurrence_id, const CampaignRunStarter& start,
                                                  std::int64_t now);

// One pass at `now`; answers the task runs started. `app` is only handed to `start`.
Result<std::int64_t> run_campaign_tick(const platform::shell::AppHandle& app, std::int64_t now,
                                       const CampaignRunStarter& start);

}  // namespace tovik::campaigns
